// Contacts to cards and cards to contacts.
#include "formats/vcard_cards.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/card_text_parts.h"
#include "formats/field_text.h"
#include "formats/vcard.h"
#include "formats/vcard_lines.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

// Turns the properties of vCard contacts into card fields, and card fields into vCard 3.0 text. On
// import, the parser offers each wanted property to a row of slots, every slot keeps its best
// match, and once the contact has been read the choices go to the card assembler, by the caller's
// map or by a default layout. The default layout first tries the lines property, which a default
// export adds, and falls back to single properties when that no longer agrees with the contact. On
// export, a record is unpacked into per-field texts first, because names, lines and mapped fields
// are all written from those.
constexpr int kHeadingColumn = 0;
constexpr int kFirstLineColumn = 1;
constexpr int kLineCount = 4;
constexpr int kCodeColumn = 5;
constexpr int kMarkColumn = 6;

// The default map's properties, each one slot.
enum DefaultSlot { kFn, kN, kOrg, kTel, kEmail, kAdr, kCategories, kNote };
// Same order as DefaultSlot: the reader makes one slot per name in this order and Chosen() indexes
// the slots by the enumerator, so both lists have to change together.
constexpr std::string_view kDefaultNames[] = {
    "FN", "N", "ORG", "TEL", "EMAIL", "ADR", "CATEGORIES", "NOTE"};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Spaces go only outside the quotes, so ` " a" ` gives ` a`. A lone quote mark stays, since a pair
// needs two characters.
std::string Unquoted(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// "TEL;TYPE=cell,home" or 2.1's "TEL;CELL".
VcardColumn ParseColumn(std::string_view spec) {
  // The parts below are views into this copy, so it has to live as long as they are used.
  const std::string text = Unquoted(spec);
  std::vector<std::string_view> parts = SplitOutsideQuotes(text, ';');
  VcardColumn column{UpperCase(Trim(parts[0])), {}};
  if (column.name.empty()) {
    throw CardTextError("\"" + text + "\" names no vCard property");
  }
  for (size_t k = 1; k < parts.size(); ++k) {
    std::string_view parameter = parts[k];
    const size_t equals = parameter.find('=');
    // Without an equals sign the whole parameter is read as types, so "TEL;CELL" and
    // "TEL;TYPE=cell" both end as TEL with {cell}. With one, any name but TYPE throws.
    if (equals != std::string_view::npos) {
      if (UpperCase(Trim(parameter.substr(0, equals))) != "TYPE") {
        throw CardTextError("\"" + text +
                            "\": only TYPE can choose among properties");
      }
      parameter.remove_prefix(equals + 1);
    }
    for (std::string_view type : SplitOutsideQuotes(parameter, ',')) {
      std::string value = LowerCase(Unquoted(type));
      // Empty types are dropped, so "TEL;TYPE=" is the same column as plain "TEL".
      if (!value.empty()) column.types.push_back(std::move(value));
    }
  }
  return column;
}

// ";TYPE=cell,work" after a property's name; nothing without types.
template <typename Types>
void AppendTypes(const Types& types, std::string& head) {
  // A template because a map's column holds strings while a classified line holds views.
  for (size_t k = 0; k < types.size(); ++k) {
    head += k == 0 ? ";TYPE=" : ",";
    head += types[k];
  }
}

bool SameColumn(const VcardColumn& a, const VcardColumn& b) {
  return a.name == b.name && a.types == b.types;
}

// A column without types matches every property of its name, and extra types on the property do no
// harm: TEL with {cell} accepts a number marked cell and home, but not one marked home alone.
bool Matches(const VcardColumn& column, const VcardProperty& property) {
  if (column.name != property.name) return false;
  return std::all_of(
      column.types.begin(), column.types.end(), [&](const std::string& type) {
        return std::find(property.types.begin(), property.types.end(), type) !=
               property.types.end();
      });
}

// Every CRLF, CR or LF in `text` as `with`.
std::string JoinLines(std::string_view text, std::string_view with) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // CRLF is one break: with ", " the text "a\r\nb" becomes "a, b", not "a, , b".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += with;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string JoinNonEmpty(const std::vector<std::string>& parts,
                         std::initializer_list<size_t> indexes,
                         std::string_view separator) {
  std::string out;
  for (size_t index : indexes) {
    // Indexes past the end are passed over, so a value with fewer components than usual needs no
    // padding.
    if (index >= parts.size() || parts[index].empty()) continue;
    if (!out.empty()) out += separator;
    out += parts[index];
  }
  return out;
}

// A whole value unescaped, each line break in it as `line_break`.
void AppendUnescaped(std::string_view value, std::string_view line_break,
                     std::string& out) {
  size_t start = 0;  // of the run not yet appended
  // Plain bytes are copied in runs, and only a backslash or a line break ends a run. With " " as
  // the break, `a\,b\nc` gives "a,b c".
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' && c != '\r' && c != '\n') continue;
    out.append(value.data() + start, i - start);
    if (c != '\\') {
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += line_break;
    } else if (i + 1 == value.size()) {
      // A backslash with nothing after it is kept as text.
      out += c;
    } else {
      const char next = value[++i];
      if (next == 'n' || next == 'N') {
        out += line_break;
      } else if (next == '\\' || next == ',' || next == ';' || next == ':') {
        out += next;
      } else {
        // An escape not known here keeps its backslash, so `\x` stays `\x`.
        out += c;
        out += next;
      }
    }
    // By now `i` stands on the last byte consumed, the second of an escape or the LF of a CRLF, so
    // the next run begins just after it.
    start = i + 1;
  }
  out.append(value.data() + start, value.size() - start);
}

// The parts of a value that a field takes as room allows, or names where it
// has to leave them out: an address's in the order a line of it reads (the
// last three only where they fit), an organization's and its units, a
// contact's categories (the first always). None for any other property.
std::vector<TextPiece> PiecesOf(const VcardProperty& property) {
  static constexpr std::string_view kAddressParts[] = {
      "the PO box", "the extended address", "the street", "the locality",
      "the region", "the postal code",      "the country"};
  std::vector<TextPiece> pieces;
  if (property.name == "ADR") {
    std::vector<std::string> parts = VcardComponents(property.value, ';');
    // Components after the seventh have no name here and are ignored; a shorter address gives
    // fewer pieces.
    for (size_t k = 0; k < parts.size() && k < std::size(kAddressParts); ++k) {
      pieces.push_back(
          {JoinLines(parts[k], ", "), kAddressParts[k], 0, k >= 4});
    }
  } else if (property.name == "ORG") {
    std::vector<std::string> units = VcardComponents(property.value, ';');
    for (size_t k = 0; k < units.size(); ++k) {
      pieces.push_back({JoinLines(units[k], " "),
                        k == 0 ? "the organization" : "unit",
                        static_cast<int>(k), false});
    }
  } else if (property.name == "CATEGORIES") {
    std::vector<std::string> values = VcardComponents(property.value, ',');
    for (size_t k = 0; k < values.size(); ++k) {
      // The number starts at 2 for the second category, while the first carries 0 and its own
      // name. An organization's units, by contrast, count from 1.
      pieces.push_back({JoinLines(values[k], " "),
                        k == 0 ? "the first category" : "category",
                        k == 0 ? 0 : static_cast<int>(k + 1), k > 0});
    }
  }
  return pieces;
}

// What a property's value says on one card line.
std::string FieldText(const VcardProperty& property) {
  // The one-line form, used for the heading, for properties that have no pieces, and by
  // CardLinesReader::Lines for a line whose property has changed.
  const std::string& name = property.name;
  std::string text;
  // A value of parts, whole: its parts' non-empty texts.
  if (name == "ADR" || name == "CATEGORIES") {
    for (const TextPiece& piece : PiecesOf(property)) {
      if (piece.text.empty()) continue;
      if (!text.empty()) text += ", ";
      text += piece.text;
    }
    return text;
  }
  // The value stores family, given, additional, prefix, suffix, hence the indexes.
  // "Doe;Jane;Q.;Dr.;" is read as 3, 1, 2, 0, 4 and gives "Dr. Jane Q. Doe", the empty suffix
  // leaving no trailing space.
  if (name == "N") {
    // Prefix, given, additional names, family name, suffix.
    text = JoinNonEmpty(VcardComponents(property.value, ';'), {3, 1, 2, 0, 4},
                        " ");
  } else if (name == "ORG") {
    for (const std::string& part : VcardComponents(property.value, ';')) {
      if (part.empty()) continue;
      if (!text.empty()) text += ", ";
      text += part;
    }
  } else {
    // The common case, in one pass.
    AppendUnescaped(property.value, " ", text);
    // The scheme goes only when the property is flagged as a URI and something follows it, so
    // "tel:+15550100" becomes "+15550100" while a bare "tel:" stays.
    if (name == "TEL" && property.uri && text.size() > 4 &&
        SameIgnoringCase(text.substr(0, 4), "tel:")) {
      text.erase(0, 4);
    }
  }
  // Components of N and ORG can still hold line breaks once unescaped. The other values had theirs
  // replaced above.
  return JoinLines(text, " ");
}

}  // namespace

void CheckVcardColumns(const ColumnMap& columns) {
  if (!columns[kMarkColumn].empty()) {
    throw CardTextError("the mark is no contact's property");
  }
  for (const std::vector<std::string>& names : columns) {
    // Called only for the error it may throw; the parsed column is discarded.
    for (const std::string& name : names) ParseColumn(name);
  }
}

VcardMap ParseVcardMap(std::string_view text) {
  const ColumnMap columns = ParseColumnMap(text);
  // Runs over the whole map first, so a bad property name in any field is reported before the
  // complaints that follow.
  CheckVcardColumns(columns);
  VcardMap map;
  for (int field = 0; field < kColumnCount; ++field) {
    const std::vector<std::string>& names = columns[field];
    if (names.empty()) continue;
    const std::string_view name = kCardColumns[field].name;
    // An import may draw one field from several properties, but an export has a single text per
    // field and so needs a single target.
    if (names.size() > 1) {
      throw CardTextError("an export writes " + std::string(name) +
                          " as one property, not several");
    }
    VcardColumn column = ParseColumn(names[0]);
    // Every contact has these once, as the export writes them.
    if (column.name == "UID" || column.name == "VERSION") {
      throw CardTextError("the export writes " + column.name +
                          " itself; no field can");
    }
    // Only the fields before this one are filled so far, which means each pair is compared once.
    for (int other = 0; other < field; ++other) {
      if (map[other] && SameColumn(*map[other], column)) {
        throw CardTextError("one property for both " +
                            std::string(kCardColumns[other].name) + " and " +
                            std::string(name));
      }
    }
    map[field] = std::move(column);
  }
  return map;
}

namespace {

// Contacts as one of the text forms: each field's properties chosen from a
// contact, their text handed to the card assembler.
class VcardFormatReader : public FormatReader {
 public:
  // The filter captures `this` and looks at slots_ when it is called, not when it is made: the
  // slots are filled in the body below, after reader_ exists. The object therefore has to stay at
  // one address.
  VcardFormatReader(TextSource& source, const CardAssembler& cards,
                    Problems& problems)
      : problems_(problems),
        mapped_(cards.mapped()),
        reader_(source, [this](std::string_view name) {
          // By default this adds URL and the lines property, which have no slot but which
          // CardLinesReader needs to pair lines with properties.
          return (!mapped_ && CardLinesReader::Wants(name)) ||
                 std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
                   return s.column.name == name;
                 });
        }) {
    if (mapped_) {
      for (int field = 0; field < kColumnCount; ++field) {
        // One slot per source, so a field fed by two properties gets parts 0 and 1, each with its
        // own best match.
        for (size_t part = 0; part < cards.Sources(field).size(); ++part) {
          slots_.push_back({ParseColumn(cards.Label(field, part)),
                            {},
                            false,
                            field,
                            static_cast<int>(part)});
        }
      }
    } else {
      for (std::string_view name : kDefaultNames) {
        // The zero field and part are placeholders: MapByDefault picks the columns itself.
        slots_.push_back({VcardColumn{std::string(name), {}}, {}, false, 0, 0});
      }
    }
  }

  bool Next(CardAssembler& cards) override {
    // Only the flag is reset. `chosen` still holds the previous contact's property, so it may be
    // read only where `has` is set.
    for (Slot& slot : slots_) slot.has = false;
    lines_.Clear();
    const bool more =
        reader_.NextCard([this](const VcardProperty& p) { Take(p); });
    // The reader's list is read from noted_ on, so each problem is passed on once. This comes
    // before the return below, so that problems met after the last contact are reported too.
    const std::vector<VcardProblem>& found = reader_.problems();
    for (; noted_ < found.size(); ++noted_) {
      const VcardProblem& problem = found[noted_];
      problems_.AddAt(problem.line,
                      problem.property.empty()
                          ? problem.message
                          : problem.property + ": " + problem.message);
    }
    if (!more) return false;
    if (mapped_) {
      for (const Slot& slot : slots_) {
        if (slot.has) Put(cards, slot.field, slot.part, slot.chosen);
      }
    } else {
      MapByDefault(cards);
    }
    return true;
  }

 private:
  struct Slot {
    VcardColumn column;
    VcardProperty chosen;  // reused from contact to contact
    bool has = false;
    int field = 0;  // where a map sends it
    int part = 0;
  };

  // The best-ranked property of each slot, the first of those ranked alike.
  void Take(const VcardProperty& property) {
    // Takes every property, not just the best one, because Lines() pairs them with the card's
    // lines in order.
    if (!mapped_) lines_.Take(property);
    for (Slot& slot : slots_) {
      if (!Matches(slot.column, property)) continue;
      // A lower rank wins and a tie keeps the earlier property: ranks 2, 1, 1 leave the second of
      // the three. The loop goes on after a match, since one property may fill several slots.
      if (!slot.has || property.rank < slot.chosen.rank) {
        slot.chosen = property;
        slot.has = true;
      }
    }
  }

  // The pointer leads into the slot and holds only until the next contact is read.
  const VcardProperty* Chosen(DefaultSlot slot) const {
    return slots_[slot].has ? &slots_[slot].chosen : nullptr;
  }

  void MapByDefault(CardAssembler& cards) {
    const VcardProperty* fn = Chosen(kFn);
    std::string heading = fn != nullptr ? FieldText(*fn) : std::string();
    // An FN that gives no text counts as absent, so N supplies the heading. `fn` then points at N,
    // so that the assembler is told the property and line the text really came from.
    if (heading.empty()) fn = nullptr;
    if (fn == nullptr && (fn = Chosen(kN)) != nullptr) heading = FieldText(*fn);
    if (fn != nullptr) Put(cards, kHeadingColumn, 0, std::move(heading), *fn);
    // PutOwnLines is also true when every line it found was empty; the default lines are then not
    // filled in.
    if (!PutOwnLines(cards)) PutLines(cards);
    if (const VcardProperty* code = Chosen(kCategories)) {
      Put(cards, kCodeColumn, 0, *code);
    }
  }

  // The lines as this program's export wrote them, where it did.
  bool PutOwnLines(CardAssembler& cards) {
    const std::optional<std::array<std::string, kCardLines>> lines =
        lines_.Lines(FieldText);
    if (!lines) return false;
    for (int k = 0; k < kLineCount; ++k) {
      // An empty line is skipped before the assembler is asked for its part.
      if ((*lines)[k].empty()) continue;
      Put(cards, kFirstLineColumn + k, 0, (*lines)[k], lines_.lines_property());
    }
    return true;
  }

  void PutLines(CardAssembler& cards) {
    // In the order of the card's lines. A missing property leaves its line empty instead of moving
    // the rest up: without TEL, the e-mail still goes to the third line.
    const VcardProperty* lines[] = {Chosen(kOrg), Chosen(kTel), Chosen(kEmail),
                                    Chosen(kAdr)};
    const bool none = std::all_of(std::begin(lines), std::end(lines),
                                  [](const VcardProperty* p) { return !p; });
    const VcardProperty* note = Chosen(kNote);
    std::vector<std::string> note_lines;
    // The note stands in only when none of the four exists. One with more than four lines is
    // dropped whole, and the loop below then puts nothing.
    if (none && note != nullptr) {
      note_lines = NoteLines(*note);
      if (note_lines.size() > kLineCount) note_lines.clear();
    }
    for (int k = 0; k < kLineCount; ++k) {
      if (!note_lines.empty()) {
        if (k < static_cast<int>(note_lines.size())) {
          Put(cards, kFirstLineColumn + k, 0, note_lines[k], *note);
        }
      } else if (lines[k] != nullptr) {
        Put(cards, kFirstLineColumn + k, 0, *lines[k]);
      }
    }
  }

  static std::vector<std::string> NoteLines(const VcardProperty& note) {
    std::string text;
    // Breaks stay "\n" here, unlike in FieldText, because the note is cut into lines at them.
    AppendUnescaped(note.value, "\n", text);
    return SplitLines(text);
  }

  void Put(CardAssembler& cards, int field, int part, std::string text,
           const VcardProperty& property) {
    if (!mapped_) cards.From(field, property.name);
    BoundedText& into = cards.Part(field, part, property.line);
    // Has to be worked out before the text is shortened; afterwards the size would no longer show
    // that anything was lost. A value the parser already cut counts as over as well.
    into.over = property.cut || text.size() > kMostFieldText;
    if (text.size() > kMostFieldText) text.resize(kMostFieldText);
    into.text = std::move(text);
  }

  // A property as its text, or as its parts where it has them.
  void Put(CardAssembler& cards, int field, int part,
           const VcardProperty& property) {
    // Names without pieces, such as TEL or NOTE, go through the overload above, which bounds their
    // text. Pieces are handed over apart, with no cut made here.
    std::vector<TextPiece> pieces = PiecesOf(property);
    if (pieces.empty()) {
      Put(cards, field, part, FieldText(property), property);
      return;
    }
    if (!mapped_) cards.From(field, property.name);
    BoundedText& into = cards.Part(field, part, property.line);
    into.over = property.cut;
    into.pieces = std::move(pieces);
  }

  Problems& problems_;
  const bool mapped_;
  std::vector<Slot> slots_;
  CardLinesReader lines_;
  // Declared after mapped_ and slots_, which its filter reads, so both exist before it is built
  // and outlast it.
  VcardReader reader_;
  // How many of reader_.problems() have been passed on; it runs on across contacts.
  size_t noted_ = 0;
};

}  // namespace

// `problems` is kept by reference and has to outlive the reader. `cards` is asked only for its
// map, during construction.
std::unique_ptr<FormatReader> MakeVcardReader(TextSource& source,
                                              const CardAssembler& cards,
                                              Problems& problems) {
  return std::make_unique<VcardFormatReader>(source, cards, problems);
}

VcardCardWriter::VcardCardWriter(std::optional<VcardMap> columns)
    : by_default_(!columns) {
  if (columns) {
    map_ = std::move(*columns);
  } else {
    // Just the heading and the code: the four lines between them have no fixed property and are
    // left to PutLines.
    map_[kHeadingColumn] = VcardColumn{"FN", {}};
    map_[kCodeColumn] = VcardColumn{"CATEGORIES", {}};
  }
}

void VcardCardWriter::Card(Record record, std::string& out) {
  // Has to come first, since everything after it reads texts_.
  TakeFields(record);
  out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  PutNames(out);
  if (by_default_) PutLines(out);
  PutMapped(out);
  out += "END:VCARD\r\n";
}

void VcardCardWriter::TakeFields(Record record) {
  for (int i = 0; i < kColumnCount; ++i) {
    texts_[i].clear();
    // The mark's text is emptied and stays so, which keeps it out of the output.
    if (i == kMarkColumn) continue;
    const CardColumn& column = kCardColumns[i];
    AppendGlyphs(TrimPadding(std::string_view(record.data() + column.offset,
                                              column.width)),
                 texts_[i]);
  }
}

// Finds a column with this name and no types, so "FN;TYPE=work" does not count as FN. Null means
// that no field is mapped, while a mapped but empty field gives a pointer to an empty string.
const std::string* VcardCardWriter::MappedTo(std::string_view name) const {
  for (int i = 0; i < kColumnCount; ++i) {
    if (map_[i] && map_[i]->name == name && map_[i]->types.empty()) {
      return &texts_[i];
    }
  }
  return nullptr;
}

void VcardCardWriter::Put(std::string_view head, std::string_view prefix,
                          std::string_view text, std::string_view suffix,
                          std::string& out) {
  // The line goes straight into room made in `out` for the longest it can
  // be; most lines need no fold, and stay there.
  const size_t start = out.size();
  // Room for the worst case, in which escaping doubles every byte: head "TEL" and ten bytes of
  // text take 3 + 1 + 20 + 2 = 26. The resize may move the buffer, so no argument may point into
  // `out`, and its address is taken only afterwards.
  out.resize(start + head.size() + 1 + prefix.size() + 2 * text.size() +
             suffix.size() + 2);
  const auto copy = [](std::string_view bytes, char* to) {
    std::memcpy(to, bytes.data(), bytes.size());
    return to + bytes.size();
  };
  char* to = copy(head, out.data() + start);
  *to++ = ':';
  // Works from the inside out: prefix, escaped text, suffix. The prefix and suffix go in
  // unescaped, so that their semicolons still separate components.
  to = copy(suffix, PutVcardEscaped(text, copy(prefix, to)));
  const size_t size = static_cast<size_t>(to - (out.data() + start));
  // The size leaves out the CRLF. A line that fits is ended in place and the spare room given
  // back.
  if (size <= kVcardLineOctets) {
    *to++ = '\r';
    *to++ = '\n';
    out.resize(static_cast<size_t>(to - out.data()));
    return;
  }
  // A longer line is copied aside and taken back out of `out`, then appended again in folded form.
  line_.assign(out, start, size);
  out.resize(start);
  AppendVcardLine(line_, out);
}

void VcardCardWriter::PutNames(std::string& out) {
  // FN and N are the two that every 3.0 contact has.
  const std::string* fn = MappedTo("FN");
  if (fn == nullptr) fn = &texts_[kHeadingColumn];
  Put("FN", "", *fn, "", out);
  // The whole name goes into the family component, as in "N:Jane Doe;;;;". A column mapped to
  // plain N is left to PutMapped.
  if (MappedTo("N") == nullptr) Put("N", "", *fn, ";;;;", out);
  // Nothing in a UID needs escaping or folding.
  const std::string_view uid = uids_.Next(texts_[kHeadingColumn]);
  uid_.assign(uid);
  out += "UID:";
  out += uid;
  out += "\r\n";
}

void VcardCardWriter::PutLines(std::string& out) {
  // Trailing empty lines are dropped but inner ones count: "A", "", "B", "" gives 3. A card with
  // no lines writes neither a note nor the lines property.
  int last = kLineCount;
  while (last > 0 && texts_[kFirstLineColumn + last - 1].empty()) --last;
  if (last == 0) return;
  text_.clear();  // the note
  for (int k = 0; k < last; ++k) {
    const CardLine line = ClassifyLine(texts_[kFirstLineColumn + k], k);
    switch (line.kind) {
      case LineKind::kTel:
        head_ = "TEL";
        // "Mobile: 0171 234567" goes out as TEL;TYPE=cell with the bare number; the label itself
        // survives only in the lines property.
        AppendTypes(line.types, head_);
        Put(head_, "", line.value, "", out);
        break;
      case LineKind::kEmail:
        Put("EMAIL", "", line.value, "", out);
        break;
      case LineKind::kUrl:
        Put("URL", "", line.value, "", out);
        break;
      case LineKind::kOrg:
        Put("ORG", "", line.value, "", out);
        break;
      case LineKind::kAdr:
        // The street is the third of seven components, so two empty ones come before it and four
        // after.
        Put("ADR", ";;", line.value, ";;;;", out);
        break;
      case LineKind::kNote:
        // All note lines share one NOTE, a break between each two. Lines() relies on this when it
        // counts them again.
        if (!text_.empty()) text_ += '\n';
        text_ += line.value;
        break;
      case LineKind::kEmpty:
        break;
    }
  }
  if (!text_.empty()) Put("NOTE", "", text_, "", out);
  text_.clear();
  // Inner empty lines are kept as empty pieces, so every line returns to its own place.
  for (int k = 0; k < last; ++k) {
    if (k > 0) text_ += '\n';
    text_ += texts_[kFirstLineColumn + k];
  }
  Put(kLinesProperty, "", text_, "", out);
}

void VcardCardWriter::PutMapped(std::string& out) {
  for (int i = 0; i < kColumnCount; ++i) {
    if (!map_[i] || texts_[i].empty()) continue;
    const VcardColumn& column = *map_[i];
    // Plain FN was already written by PutNames, so under the default map only the code is left for
    // this loop.
    if (column.name == "FN" && column.types.empty()) continue;
    head_ = column.name;
    AppendTypes(column.types, head_);
    if (column.name == "ADR") {
      Put(head_, ";;", texts_[i], ";;;;", out);
    } else if (column.name == "N") {
      // The field is one text, so it fills the family component and the other four stay empty.
      Put(head_, "", texts_[i], ";;;;", out);
    } else {
      Put(head_, "", texts_[i], "", out);
    }
  }
}

}  // namespace quillbox
