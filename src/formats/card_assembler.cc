// A card put together from the text of its columns, each field's parts
// fitted to its width, and what did not fit reported.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"
#include "formats/card_text_parts.h"
#include "formats/field_text.h"

namespace quillbox {
namespace {

// Turns the parts that a format reader hands in into one fixed-width record per card. The
// constructor lays out, for each field, the sources that may fill it. For each card, Begin clears
// the parts, Part lends them out to be filled, and Finish joins them, encodes each field into its
// place and reports problems and losses. The order matters, since Finish works on whatever the
// parts hold since the last Begin. FitPieces and the plain join in Finish share joined_, so one
// field has to be encoded before the next is joined.
std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace

CardAssembler::CardAssembler(const ImportOptions& options, Problems& problems,
                             CardReport& report)
    : options_(options), problems_(problems), report_(report) {
  // With a map, a field that no column fills gets no sources and so no parts, and Finish leaves it
  // blank. Without one, each field has a single source, its own name.
  for (int field = 0; field < kColumnCount; ++field) {
    if (options_.columns) {
      sources_[field] = (*options_.columns)[field];
    } else {
      sources_[field] = {std::string(kCardColumns[field].name)};
    }
    // Keys are trimmed and in small letters, so a source " Name" is held as "name"; sources_ keeps
    // the spelling given, for messages.
    for (const std::string& name : sources_[field]) {
      keys_[field].push_back(ColumnKey(name));
    }
    parts_[field].resize(sources_[field].size());
    filled_[field].resize(sources_[field].size());
  }
}

std::string_view CardAssembler::Label(int field, int part) const {
  return sources_[field][part];
}

void CardAssembler::Begin() {
  ++card_;
  for (int field = 0; field < kColumnCount; ++field) {
    for (size_t part = 0; part < parts_[field].size(); ++part) {
      parts_[field][part].Clear();
      filled_[field][part] = false;
    }
    // Zero stands for a field that no part has been asked for yet; Part relies on it to keep the
    // first line it is given.
    lines_[field] = 0;
    from_[field].clear();
  }
}

BoundedText& CardAssembler::Part(int field, int part, int64_t line) {
  if (lines_[field] == 0) lines_[field] = line;
  filled_[field][part] = true;
  return parts_[field][part];
}

namespace {

bool HasPieces(const std::vector<BoundedText>& parts) {
  return std::any_of(parts.begin(), parts.end(), [](const BoundedText& part) {
    return !part.pieces.empty();
  });
}

// "the street", "the region and the country", "a, b and c".
void AppendNames(std::string_view what, const std::vector<std::string>& names,
                 std::string& out) {
  if (names.empty()) return;
  // Parts the groups when a field has both, as in "cut: the street; dropped: the region and the
  // country".
  if (!out.empty()) out += "; ";
  out += what;
  for (size_t k = 0; k < names.size(); ++k) {
    out += k == 0 ? " " : k + 1 == names.size() ? " and " : ", ";
    out += names[k];
  }
}

}  // namespace

std::string CardAssembler::FieldLabel(int field) const {
  const std::vector<std::string>& sources = sources_[field];
  std::string label = "field " + std::string(kCardColumns[field].name);
  if (options_.columns) {
    const bool vcard = options_.format == TextFormat::kVcard;
    label += sources.size() == 1 ? (vcard ? " (property " : " (column ")
                                 : (vcard ? " (properties " : " (columns ");
    for (size_t part = 0; part < sources.size(); ++part) {
      if (part > 0) label += "+";
      label += Quoted(sources[part]);
    }
    label += ")";
  } else if (!from_[field].empty()) {
    label += " (property " + Quoted(from_[field]) + ")";
  }
  return label;
}

// Joins the pieces in order and notes in `lost` the named ones that do not fit. The view returned
// looks into joined_ and may still be too long, since a piece that overruns stays in it; the
// encoding in Finish makes the actual cut.
std::string_view CardAssembler::FitPieces(int field,
                                          const FieldTextRules& rules,
                                          std::string& lost) {
  joined_.clear();
  scratch_.resize(kCardColumns[field].width);
  FieldTextRules cutting = rules;
  cutting.truncate = true;
  // The bytes `text` takes on the card; past the width where it is cut.
  const auto stored = [&](std::string_view text) {
    const FieldText field_text = EncodeFieldText(text, scratch_, cutting);
    return field_text.cut ? scratch_.size() + 1 : field_text.length;
  };
  std::vector<std::string> cut, dropped;
  bool full = false;
  // A part without a name is a column of a map: only its field is named.
  const auto name_into = [](std::vector<std::string>& names,
                            const TextPiece* piece) {
    if (piece == nullptr) return;
    names.emplace_back(piece->name);
    if (piece->number > 0) names.back() += " " + std::to_string(piece->number);
  };
  const auto add = [&](const std::string& text, const TextPiece* piece) {
    if (text.empty()) return;
    if (full) {
      name_into(dropped, piece);
      return;
    }
    const size_t before = joined_.size();
    if (before > 0) joined_ += ", ";
    const size_t start = joined_.size();
    joined_ += text;
    // Without truncation all the pieces are joined whatever their length, and the encoding in
    // Finish judges the result.
    if (!rules.truncate || stored(joined_) <= scratch_.size()) return;
    // An optional piece is taken off again together with its separator. `full` stays false, so a
    // shorter piece after it can still find room.
    if (piece != nullptr && piece->if_room) {
      joined_.resize(before);
      name_into(dropped, piece);
      return;
    }
    full = true;
    // Measures what stands before the piece, separator included. In a field 30 wide, 27 bytes and
    // ", " make 29, so one byte of the piece shows and it is cut; 28 bytes and ", " make 30, so it
    // is dropped.
    const bool shows =
        stored(std::string_view(joined_).substr(0, start)) < scratch_.size();
    name_into(shows ? cut : dropped, piece);
  };
  for (const BoundedText& part : parts_[field]) {
    if (part.pieces.empty()) add(part.text, nullptr);
    for (const TextPiece& piece : part.pieces) add(piece.text, &piece);
  }
  AppendNames("cut:", cut, lost);
  AppendNames("dropped:", dropped, lost);
  return joined_;
}

void CardAssembler::Finish(std::span<char, kRecordLength> record) {
  // Fields without text are skipped below, so their blanks have to be written first, over whatever
  // the buffer held.
  std::fill(record.begin(), record.end(), ' ');
  FieldTextRules rules;
  // The default contact map writes the card a person would: what does not
  // fit is cut, and counted.
  rules.truncate = options_.truncate ||
                   (options_.format == TextFormat::kVcard && !options_.columns);
  rules.lossy = options_.lossy;
  int64_t cut = 0, replaced = 0;
  std::string lost;
  for (int field = 0; field < kColumnCount; ++field) {
    const std::vector<BoundedText>& parts = parts_[field];
    std::string_view text;
    bool over = false;
    lost.clear();
    for (const BoundedText& part : parts) over = over || part.over;
    if (HasPieces(parts)) {
      text = FitPieces(field, rules, lost);
    } else if (parts.size() == 1) {
      text = parts[0].text;
    } else {
      joined_.clear();
      for (const BoundedText& part : parts) {
        if (part.text.empty()) continue;
        if (!joined_.empty()) joined_ += ", ";
        joined_ += part.text;
      }
      text = joined_;
    }
    // An empty text with a part marked `over` still goes to the encoder, so it does not pass for a
    // blank field.
    if (text.empty() && !over) continue;
    const CardColumn& column = kCardColumns[field];
    FieldText stored = EncodeFieldText(
        text, std::span<char>(record.data() + column.offset, column.width),
        rules, over);
    if (!stored.problem.empty()) {
      problems_.AddAt(lines_[field], FieldLabel(field) + ": " + stored.problem);
    } else if (!lost.empty()) {
      // The list stops at kShown entries while the count goes on: 25 such fields give 20 lines and
      // a count of 25.
      if (report_.left_out.size() < CardReport::kShown) {
        report_.left_out.push_back("line " + std::to_string(lines_[field]) +
                                   ": " + FieldLabel(field) + ": " + lost);
      }
      ++report_.left_out_count;
    }
    // A field counts once, whether the encoder cut it, pieces were lost, or both. The second test
    // is needed because a field that merely lost an optional piece fits and is not cut by the
    // encoder.
    cut += stored.cut || !lost.empty() ? 1 : 0;
    replaced += stored.replaced;
  }
  report_.cut.Note(card_, cut);
  report_.replaced.Note(card_, replaced);
}

}  // namespace quillbox
