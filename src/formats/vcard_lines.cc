// Card lines as telephones, addresses and the rest, and back.
#include "formats/vcard_lines.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "text/letter_case.h"

namespace quillbox {
namespace {

// Decides what a card line is to an address book, and rebuilds the lines of a contact that carries
// the lines property. A line is tested as a telephone number first, then as an e-mail or web
// address, and only then judged by its position. To rebuild, CardLinesReader is cleared for each
// contact and given its properties; Lines() then classifies the stored lines with the same
// ClassifyLine the export uses and pairs each with the next property of its kind. A change to the
// classification therefore affects both directions.
struct Label {
  std::string_view word;
  std::string_view type;
};
constexpr Label kLabels[] = {
    {"tel", "voice"},   {"phone", "voice"}, {"ph", "voice"},
    {"mobile", "cell"}, {"mob", "cell"},    {"cell", "cell"},
    {"fax", "fax"},     {"work", "work"},   {"home", "home"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

size_t SkipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// Three runs of digits with one separator twice, one of them a
// year: 12.05.1990, 1990-05-12, 5/12/90.
bool IsDate(std::string_view number) {
  const auto separates = [](char c) {
    return c == '.' || c == '-' || c == '/';
  };
  // The first separator found has to be the only kind: "12.05-1990" fails in the loop below.
  const auto first = std::find_if(number.begin(), number.end(), separates);
  if (first == number.end()) return false;
  const char separator = *first;
  std::array<size_t, 3> runs{};
  size_t run = 0;
  for (const char c : number) {
    if (c == separator) {
      // A third separator would begin a fourth run, so this also keeps the index within `runs`.
      if (++run == runs.size()) return false;
    } else if (IsDigit(c)) {
      ++runs[run];
    } else {
      return false;
    }
  }
  if (run != 2) return false;
  const auto day_or_month = [](size_t run) { return run == 1 || run == 2; };
  // Only lengths are compared, not values: 12.05.1990 has runs 2, 2, 4 and 1990-05-12 has 4, 2, 2,
  // while 555-12-3456 has 3, 2, 4 and is no date.
  return (day_or_month(runs[0]) && day_or_month(runs[1]) &&
          (runs[2] == 2 || runs[2] == 4)) ||
         (runs[0] == 4 && day_or_month(runs[1]) && day_or_month(runs[2]));
}

// What may stand between a number's digits.
bool IsNumberMark(char c) {
  switch (c) {
    case '+':
    case '(':
    case ')':
    case '-':
    case '.':
    case '/':
    case ' ':
      return true;
    default:
      return false;
  }
}

bool IsNumber(std::string_view number) {
  size_t first = 0;  // digit
  while (first < number.size() && !IsDigit(number[first])) {
    // Before the first digit only "+" and "(" may stand, so "-123456" is refused.
    if (number[first] != '+' && number[first] != '(') return false;
    ++first;
  }
  if (first == number.size() || !IsDigit(number.back())) return false;
  size_t digits = 0;
  for (const char c : number.substr(first)) {
    if (IsDigit(c)) {
      ++digits;
    } else if (!IsNumberMark(c)) {
      return false;
    }
  }
  return digits >= 6 && !IsDate(number);
}

bool IsEmail(std::string_view text) {
  const size_t at = text.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::string_view local = text.substr(0, at);
  const std::string_view domain = text.substr(at + 1);
  // Bytes outside ASCII fail whether char is signed or not: they are either negative or above the
  // upper bound.
  const auto printable = [](char c) { return c > ' ' && c < 0x7f; };
  if (!std::all_of(local.begin(), local.end(), [&](char c) {
        return printable(c) && std::string_view("()<>[]\\,;:\"@").find(c) ==
                                   std::string_view::npos;
      })) {
    return false;
  }
  if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
      domain.find('.') == std::string_view::npos ||
      domain.find("..") != std::string_view::npos) {
    return false;
  }
  // A second "@" lands in the domain and fails here.
  return std::all_of(domain.begin(), domain.end(), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '.';
  });
}

bool IsWebAddress(std::string_view text) {
  if (text.find(' ') != std::string_view::npos) return false;
  for (std::string_view start : {"http://", "https://", "www."}) {
    if (text.size() > start.size() &&
        SameIgnoringCase(text.substr(0, start.size()), start)) {
      return true;
    }
  }
  return false;
}

LineKind KindOfName(std::string_view name) {
  if (name == "TEL") return LineKind::kTel;
  if (name == "EMAIL") return LineKind::kEmail;
  if (name == "URL") return LineKind::kUrl;
  if (name == "ORG") return LineKind::kOrg;
  if (name == "ADR") return LineKind::kAdr;
  if (name == "NOTE") return LineKind::kNote;
  return LineKind::kEmpty;
}

// True while the property holds what the export wrote for `line`.
bool StillHolds(const VcardProperty& property, const CardLine& line) {
  const char separator =
      line.kind == LineKind::kOrg || line.kind == LineKind::kAdr ? ';' : 0;
  const std::vector<std::string> parts =
      VcardComponents(property.value, separator);
  if (line.kind != LineKind::kAdr) {
    // An organisation that has gained a unit has two parts and so counts as changed.
    return parts.size() == 1 && parts[0] == line.value;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    // The export fills only the third component, the street, so text in any other means the
    // address was changed.
    if (parts[k] != (k == 2 ? line.value : std::string_view())) return false;
  }
  return parts.size() > 2;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    // At the last piece `end` is npos and the length is far too large, which substr cuts to what
    // is left. Empty text gives one empty line, never none.
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::optional<CardLine> PhoneLine(std::string_view text) {
  // The number ends the line: most lines fail here, before any label.
  size_t end_digits = 0;
  for (size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    if (IsDigit(c)) {
      ++end_digits;
    } else if (!IsNumberMark(c)) {
      break;
    }
  }
  if (end_digits < 6) return std::nullopt;
  CardLine line{LineKind::kTel, {}, {}, {}};
  size_t at = 0;
  // Takes any number of labels in a row: "Work Fax 555 1234" collects work and fax. It stops at
  // the first word not in the table, and the rest then has to be a number by itself.
  for (;;) {
    const size_t start = SkipSpaces(text, at);
    size_t end = start;
    while (end < text.size() && IsLetter(text[end])) ++end;
    const auto label = std::find_if(
        std::begin(kLabels), std::end(kLabels), [&](const Label& l) {
          // The lengths have to agree, so "Telephone" is not taken for "Tel".
          return end - start == l.word.size() &&
                 SameIgnoringCase(text.substr(start, end - start), l.word);
        });
    if (label == std::end(kLabels)) break;
    if (std::find(line.types.begin(), line.types.end(), label->type) ==
        line.types.end()) {
      line.types.push_back(label->type);
    }
    at = end < text.size() && text[end] == '.' ? end + 1 : end;
  }
  at = SkipSpaces(text, at);
  // A colon is accepted only after a label; otherwise it stays in the value and fails the number
  // test.
  if (!line.types.empty() && at < text.size() && text[at] == ':') {
    at = SkipSpaces(text, at + 1);
  }
  // The label keeps its punctuation and spaces, so label and value together are exactly the line:
  // "Mobile: " and "0171 234567".
  line.label = text.substr(0, at);
  line.value = text.substr(at);
  if (!IsNumber(line.value)) return std::nullopt;
  return line;
}

CardLine ClassifyLine(std::string_view text, int index) {
  if (text.empty()) return {};
  // Before the position is looked at, so a number on the first line is a telephone, not an
  // organisation.
  if (std::optional<CardLine> phone = PhoneLine(text)) return *phone;
  LineKind kind = LineKind::kNote;
  if (IsEmail(text)) {
    kind = LineKind::kEmail;
  } else if (IsWebAddress(text)) {
    kind = LineKind::kUrl;
  } else if (index == 0) {
    kind = LineKind::kOrg;
  } else if (index == kCardLines - 1) {
    kind = LineKind::kAdr;
  }
  return {kind, {}, text, {}};
}

bool CardLinesReader::Wants(std::string_view name) {
  return name == kLinesProperty || KindOfName(name) != LineKind::kEmpty;
}

void CardLinesReader::Clear() {
  // lines_ keeps its old content, and only the flag says whether it belongs to this contact.
  has_lines_ = false;
  for (std::vector<VcardProperty>& taken : taken_) taken.clear();
}

void CardLinesReader::Take(const VcardProperty& property) {
  if (property.name == kLinesProperty) {
    // The first lines property wins; later ones are ignored.
    if (!has_lines_) lines_ = property;
    has_lines_ = true;
    return;
  }
  const LineKind kind = KindOfName(property.name);
  if (kind != LineKind::kEmpty) {
    taken_[static_cast<size_t>(kind)].push_back(property);
  }
}

std::optional<std::array<std::string, kCardLines>> CardLinesReader::Lines(
    const TextOf& text_of) const {
  if (!has_lines_ || lines_.cut) return std::nullopt;
  std::array<std::string, kCardLines> out;
  const std::vector<std::string> given =
      SplitLines(VcardComponents(lines_.value, 0)[0]);
  // More lines than a card has cannot be placed, so the default map takes over.
  if (given.size() > out.size()) return std::nullopt;
  std::array<CardLine, kCardLines> lines;
  std::array<size_t, 7> used{};
  std::vector<std::string> notes;
  for (size_t k = 0; k < given.size(); ++k) {
    lines[k] = ClassifyLine(given[k], static_cast<int>(k));
    if (lines[k].kind == LineKind::kNote) notes.push_back(given[k]);
  }
  const std::vector<VcardProperty>& note = taken_[size_t(LineKind::kNote)];
  std::vector<std::string> now_notes;
  if (!note.empty())
    now_notes = SplitLines(VcardComponents(note[0].value, 0)[0]);
  // Notes are counted by line, as they share one property: two note lines need one NOTE that still
  // has two lines. With no note on either side both counts are 0.
  if (note.size() > 1 || now_notes.size() != notes.size()) return std::nullopt;
  for (size_t k = 0; k < given.size(); ++k) {
    const CardLine& line = lines[k];
    const size_t kind = static_cast<size_t>(line.kind);
    if (line.kind == LineKind::kEmpty) continue;
    if (line.kind == LineKind::kNote) {
      // Takes the note's present text without comparing; if nothing changed, it is the same line.
      out[k] = now_notes[used[kind]++];
      continue;
    }
    if (used[kind] >= taken_[kind].size()) return std::nullopt;
    const VcardProperty& property = taken_[kind][used[kind]++];
    // An unchanged property gives back the stored line as it was. If the number behind "Mobile:
    // 0171 234567" is now 0171 999999, the line becomes "Mobile: 0171 999999".
    out[k] = StillHolds(property, line)
                 ? given[k]
                 : std::string(line.label) + text_of(property);
  }
  // Starts after kEmpty. A property left unpaired, such as a second telephone added since, gives
  // up the stored lines so that the default map reads the contact.
  for (size_t kind = 1; kind < used.size(); ++kind) {
    if (kind != size_t(LineKind::kNote) && used[kind] != taken_[kind].size()) {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace quillbox
