// vCard text as it streams past: nothing larger than one kept value and one
// line's name and parameters is ever held.
#include "formats/vcard.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "files/read_buffer.h"
#include "text/letter_case.h"
#include "text/recoder.h"

namespace quillbox {
namespace {

constexpr int kEndOfInput = -1;
constexpr int kEndOfLine = -2;
constexpr size_t kInputChunk = size_t{64} << 10;
// Names and parameters longer than this are no contact's.
constexpr size_t kMostHead = 4096;

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// PREF's number; a PREF that gives none still says "preferred".
int RankOf(std::string_view value) {
  int rank = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 1;
    rank = std::min(rank, 1 << 20) * 10 + (c - '0');  // stays below kUnranked
  }
  return value.empty() ? 1 : rank;
}

// A parameter value without its quotes, with ^n ^^ ^' undone.
std::string ParameterValue(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'n' || next == 'N' || next == '^' || next == '\'') {
        out += next == '^' ? '^' : next == '\'' ? '"' : '\n';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsUtf8Name(std::string_view charset) {
  const std::string name = UpperCase(charset);
  return name == "UTF-8" || name == "UTF8" || name == "US-ASCII" ||
         name == "ASCII";
}

// `text` in `charset` to UTF-8; false, with the problem, where the system
// knows no such charset or the text is not in it.
bool ConvertToUtf8(const std::string& charset, std::string& text,
                   std::string& problem) {
  std::optional<Recoder> recoder = Recoder::Open(charset);
  if (!recoder) {
    problem = "unknown CHARSET \"" + charset + "\"";
    return false;
  }
  std::string out(text.size() * 4 + 16, '\0');
  const Recoder::Step step = recoder->Convert(text, out);
  if (step.invalid || step.used != text.size()) {
    problem = "the value is not " + charset + " text";
    return false;
  }
  out.resize(step.made);
  text = std::move(out);
  return true;
}

}  // namespace

class VcardReader::Impl {
 public:
  Impl(TextSource& source, Wanted wanted)
      : source_(source), wanted_(std::move(wanted)), buffer_(kInputChunk) {}

  bool NextCard(const Take& take) {
    if (!started_) {
      started_ = true;
      // A UTF-8 byte-order mark says only that the text is UTF-8.
      for (int mark : {0xEF, 0xBB, 0xBF}) {
        if (Peek() != mark) break;
        Get();
      }
    }
    bool in_card = glued_begin_ > 0;
    if (in_card) card_line_ = std::exchange(glued_begin_, 0);
    int depth = 0;  // contacts inside this one (2.1's AGENT) are read past
    bool complained_outside = false;
    for (;;) {
      const int64_t line = line_;
      if (!ReadHead()) {
        if (in_card) {
          Note(card_line_, "", "the contact has no END:VCARD");
        }
        return false;
      }
      if (head_.empty() && at_end_of_line_) {  // a blank line
        after_base64_ = false;
        continue;
      }
      // Some writers leave a base64 value's lines unindented, and end it
      // with a blank line.
      if (after_base64_ && at_end_of_line_) continue;
      if (!ParseHead(line)) {
        SkipValue(false);
        continue;
      }
      after_base64_ = property_.base64;
      const bool begin = property_.name == "BEGIN";
      const bool end = property_.name == "END";
      if (begin || end) {
        ReadValue(property_.encoding_qp, true);
        const std::string value = UpperCase(property_.value);
        // A file that ends without a line break, put before the next one
        // (cat *.vcf), ends its contact where the next one begins.
        const bool glued =
            end && in_card && depth == 0 &&
            (value == "VCARDBEGIN:VCARD" || value ==
                                                "VCARD\xEF\xBB\xBF"
                                                "BEGIN:VCARD");
        const bool vcard = value == "VCARD" || glued;
        if (!in_card) {
          if (begin && vcard) {
            in_card = true;
            card_line_ = line;
          } else if (!complained_outside) {
            Note(line, property_.name, "outside BEGIN:VCARD and END:VCARD");
            complained_outside = true;
          }
        } else if (vcard && begin) {
          ++depth;
        } else if (vcard && end && depth > 0) {
          --depth;
        } else if (vcard && end) {
          if (glued) glued_begin_ = line;
          return true;
        }
        continue;
      }
      if (!in_card) {
        SkipValue(property_.encoding_qp);
        if (!complained_outside) {
          Note(line, property_.name, "outside BEGIN:VCARD and END:VCARD");
          complained_outside = true;
        }
        continue;
      }
      if (depth > 0 || !wanted_(property_.name)) {
        SkipValue(property_.encoding_qp);
        continue;
      }
      ReadValue(property_.encoding_qp, true);
      if (!property_.bad_encoding.empty()) {
        Note(line, property_.name,
             "unknown ENCODING \"" + property_.bad_encoding + "\"");
        continue;
      }
      if (!property_.charset.empty() && !IsUtf8Name(property_.charset)) {
        std::string problem;
        if (!ConvertToUtf8(property_.charset, property_.value, problem)) {
          Note(line, property_.name, problem);
          continue;
        }
      }
      take(property_);
    }
  }

  const std::vector<VcardProblem>& problems() const { return problems_; }

 private:
  struct Property : VcardProperty {
    bool encoding_qp = false;
    bool base64 = false;
    std::string bad_encoding;
    std::string charset;
  };

  int Get() {
    if (pos_ == end_ && !Fill()) return kEndOfInput;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int Peek() {
    if (pos_ == end_ && !Fill()) return kEndOfInput;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool Fill() {
    if (ended_) return false;
    pos_ = 0;
    end_ = source_.Read(buffer_);
    ended_ = end_ == 0;
    return !ended_;
  }

  // After a CR or LF: the rest of the line break.
  void EndLineBreak(int c) {
    if (c == '\r' && Peek() == '\n') Get();
    ++line_;
  }

  // The next byte of the logical line, folds removed (a line break and the
  // one space or tab after it).
  int GetUnfolded() {
    for (;;) {
      const int c = Get();
      if (c == '\r' || c == '\n') {
        EndLineBreak(c);
        const int next = Peek();
        if (next == ' ' || next == '\t') {
          Get();
          continue;
        }
        return kEndOfLine;
      }
      return c;
    }
  }

  // The name and parameters of the next line into head_, up to its colon;
  // false at the end of the input.
  bool ReadHead() {
    head_.clear();
    head_too_long_ = false;
    at_end_of_line_ = false;
    bool quoted = false;
    if (Peek() == kEndOfInput) return false;
    for (;;) {
      const int c = GetUnfolded();
      if (c == kEndOfInput || c == kEndOfLine) {
        at_end_of_line_ = true;
        return true;
      }
      if (c == '"') quoted = !quoted;
      if (c == ':' && !quoted) return true;
      if (head_.size() < kMostHead) {
        head_ += static_cast<char>(c);
      } else {
        head_too_long_ = true;
      }
    }
  }

  bool ParseHead(int64_t line) {
    Property& p = property_;
    p.line = line;
    p.group.clear();
    p.types.clear();
    p.rank = kUnranked;
    p.uri = p.cut = false;
    p.value.clear();
    p.encoding_qp = p.base64 = false;
    p.bad_encoding.clear();
    p.charset.clear();
    std::string_view head = head_;
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) {
      head.remove_suffix(1);
    }
    const size_t semicolon = head.find(';');
    std::string_view name = head.substr(0, semicolon);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
      p.group.assign(name.substr(0, dot));
      name.remove_prefix(dot + 1);
    }
    p.name.assign(name);
    for (char& c : p.name) c = AsciiUpper(c);
    if (at_end_of_line_) {
      Note(line, p.name, "no ':' after the property's name");
      return false;
    }
    if (head_too_long_) {
      Note(line, p.name,
           "its parameters run past " + std::to_string(kMostHead) + " bytes");
      return false;
    }
    if (p.name.empty()) {
      Note(line, "", "a line without a property's name");
      return false;
    }
    if (semicolon == std::string_view::npos) return true;
    for (std::string_view parameter :
         SplitOutsideQuotes(head.substr(semicolon + 1), ';')) {
      const size_t equals = parameter.find('=');
      if (equals == std::string_view::npos) {
        Bare(UpperCase(parameter));
        continue;
      }
      const std::string key = UpperCase(parameter.substr(0, equals));
      for (std::string_view part :
           SplitOutsideQuotes(parameter.substr(equals + 1), ',')) {
        std::string value = ParameterValue(part);
        if (key == "TYPE") {
          value = LowerCase(value);
          if (value == "pref") Rank(1);
          p.types.push_back(std::move(value));
        } else if (key == "PREF") {
          Rank(RankOf(value));
        } else if (key == "ENCODING") {
          Encoding(UpperCase(value));
        } else if (key == "VALUE") {
          p.uri = UpperCase(value) == "URI";
        } else if (key == "CHARSET") {
          p.charset = value;
        }
      }
    }
    return true;
  }

  // 2.1's parameters without a name: an encoding, PREF, or a type.
  void Bare(const std::string& word) {
    if (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" ||
        word == "7BIT") {
      Encoding(word);
    } else if (word == "PREF") {
      Rank(1);
    } else if (!word.empty()) {
      property_.types.push_back(LowerCase(word));
    }
  }

  void Rank(int rank) { property_.rank = std::min(property_.rank, rank); }

  void Encoding(const std::string& name) {
    if (name == "QUOTED-PRINTABLE") {
      property_.encoding_qp = true;
    } else if (name == "B" || name == "BASE64") {
      property_.base64 = true;
    } else if (name != "8BIT" && name != "7BIT") {
      property_.bad_encoding = name;
    }
  }

  void SkipValue(bool quoted_printable) { ReadValue(quoted_printable, false); }

  // The bytes up to the next line break (or "=" in quoted-printable) that
  // are already in the buffer, at once.
  void TakeRun(bool quoted_printable, bool keep) {
    const char* from = buffer_.data() + pos_;
    const char* to = buffer_.data() + end_;
    const char* stop = from;
    while (stop != to && *stop != '\r' && *stop != '\n' &&
           !(quoted_printable && *stop == '=')) {
      ++stop;
    }
    pos_ += stop - from;
    if (!keep) return;
    std::string& value = property_.value;
    const size_t room =
        kMostVcardValue - std::min(kMostVcardValue, value.size());
    const size_t count = static_cast<size_t>(stop - from);
    value.append(from, std::min(room, count));
    if (count > room) property_.cut = true;
  }

  // The value, to the end of its logical line, into property_.value when
  // `keep`. Quoted-printable's "=" at a line's end joins the next line.
  void ReadValue(bool quoted_printable, bool keep) {
    std::string& value = property_.value;
    value.clear();
    const auto put = [&](int byte) {
      if (!keep) return;
      if (value.size() < kMostVcardValue) {
        value += static_cast<char>(byte);
      } else {
        property_.cut = true;
      }
    };
    if (at_end_of_line_) return;
    for (;;) {
      TakeRun(quoted_printable, keep);
      const int c = GetUnfolded();
      if (c == kEndOfInput || c == kEndOfLine) return;
      if (!quoted_printable || c != '=') {
        put(c);
        continue;
      }
      const int next = Peek();
      if (next == '\r' || next == '\n') {
        EndLineBreak(Get());
        continue;
      }
      const int high = HexDigit(next);
      if (high < 0) {
        put('=');
        continue;
      }
      Get();
      const int low = HexDigit(Peek());
      if (low < 0) {
        put('=');
        put(next);
        continue;
      }
      Get();
      put(high * 16 + low);
    }
  }

  void Note(int64_t line, const std::string& property, std::string message) {
    problems_.push_back({line, property, std::move(message)});
  }

  TextSource& source_;
  Wanted wanted_;
  ReadBuffer buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  bool started_ = false;
  int64_t line_ = 1;
  int64_t card_line_ = 0;
  // Where a contact began on the line that ended the one before it.
  int64_t glued_begin_ = 0;

  std::string head_;
  bool head_too_long_ = false;
  bool at_end_of_line_ = false;
  bool after_base64_ = false;
  Property property_;
  std::vector<VcardProblem> problems_;
};

VcardReader::VcardReader(TextSource& source, Wanted wanted)
    : impl_(std::make_unique<Impl>(source, std::move(wanted))) {}
VcardReader::~VcardReader() = default;
bool VcardReader::NextCard(const Take& take) { return impl_->NextCard(take); }
const std::vector<VcardProblem>& VcardReader::problems() const {
  return impl_->problems();
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> SplitOutsideQuotes(std::string_view text,
                                                 char separator) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == separator && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Runs between separators and escapes go in whole.
std::vector<std::string> VcardComponents(std::string_view value,
                                         char separator) {
  std::vector<std::string> parts(1);
  size_t start = 0;  // of the run not yet appended
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool split = separator != 0 && c == separator;
    if (!split && (c != '\\' || i + 1 == value.size())) continue;
    parts.back().append(value.substr(start, i - start));
    start = i + 1;
    if (split) {
      parts.emplace_back();
      continue;
    }
    const char next = value[i + 1];
    if (next == 'n' || next == 'N') {
      parts.back() += '\n';
    } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
      parts.back() += next;
    } else {
      start = i;  // the backslash stays, and what follows is read as usual
      continue;
    }
    start = ++i + 1;
  }
  parts.back().append(value.substr(start));
  return parts;
}

namespace {

// The high bit of each byte of `word` that is \ , ; or a line feed. A
// borrow can also mark a byte after one of those, never one before: the
// lowest mark is always a true one.
uint64_t EscapedBytes(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t backslash = word ^ (kOnes * '\\');
  const uint64_t comma = word ^ (kOnes * ',');
  const uint64_t semicolon = word ^ (kOnes * ';');
  const uint64_t line_feed = word ^ (kOnes * '\n');
  return (((backslash - kOnes) & ~backslash) | ((comma - kOnes) & ~comma) |
          ((semicolon - kOnes) & ~semicolon) |
          ((line_feed - kOnes) & ~line_feed)) &
         kHighs;
}

bool NeedsEscape(char c) {
  return c == '\\' || c == ',' || c == ';' || c == '\n';
}

}  // namespace

char* PutVcardEscaped(std::string_view text, char* to) {
  // The runs between the bytes that need a backslash are found and copied
  // eight at a time.
  const char* from = text.data();
  const char* const end = from + text.size();
  const auto escape = [&] {
    const char c = *from++;
    *to++ = '\\';
    *to++ = c == '\n' ? 'n' : c;
  };
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes always fit: what is left of the room is at least twice
    // what is left to read.
    while (end - from >= 8) {
      uint64_t word;
      std::memcpy(&word, from, 8);
      std::memcpy(to, from, 8);
      const uint64_t found = EscapedBytes(word);
      const size_t clean =
          found == 0 ? 8 : static_cast<size_t>(std::countr_zero(found)) / 8;
      to += clean;
      from += clean;
      if (found != 0) escape();
    }
  }
  while (from < end) {
    if (NeedsEscape(*from)) {
      escape();
    } else {
      *to++ = *from++;
    }
  }
  return to;
}

void AppendVcardEscaped(std::string_view text, std::string& out) {
  const size_t base = out.size();
  out.resize(base + 2 * text.size());
  char* const end = PutVcardEscaped(text, out.data() + base);
  out.resize(static_cast<size_t>(end - out.data()));
}

void AppendVcardLine(std::string_view line, std::string& out) {
  size_t room = kVcardLineOctets;
  while (line.size() > room) {
    size_t cut = room;
    // Back to the first byte of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kVcardLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

}  // namespace quillbox
