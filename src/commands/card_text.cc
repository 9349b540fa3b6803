// Cards as CSV and JSON text, both ways.
#include "commands/card_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "terminal/cp437.h"

namespace quillbox {
namespace {

// U+2400 stands for byte 0 in text. Glyphs() writes it and BytesOfCodePoints() reads it back as 0,
// so both tables must use this one constant for such a byte to survive an export and an import.
constexpr char32_t kNulGlyph = 0x2400;
// Outside 0 to 255, so it can share a table with real byte values.
constexpr int kNoByte = -1;
// ExportedBytes knows the mark by this index alone, so the mark has to stay the last entry of
// kCardColumns.
constexpr int kMarkColumn = kColumnCount - 1;
// Bounds the recursion of SkipJsonValue, and with it the stack a nested input can use. The
// outermost skipped value has depth 0, so depth 256 is still read and 257 fails.
constexpr int kMaxJsonDepth = 256;
constexpr size_t kInputChunk = size_t{64} << 10;

// PutGlyphs copies all three bytes whatever `size` says, so a shorter glyph still needs the full
// array behind it.
struct Utf8Glyph {
  uint8_t size;
  char bytes[3];
};

// Built on the first call and only read afterwards. No glyph may take more than three UTF-8 bytes,
// since the copy below goes by the string's own size.
const std::array<Utf8Glyph, 256>& Glyphs() {
  static const std::array<Utf8Glyph, 256> table = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(b == 0 ? kNulGlyph : Cp437ToUnicode(static_cast<uint8_t>(b)),
                 utf8);
      glyphs[b].size = static_cast<uint8_t>(utf8.size());
      std::memcpy(glyphs[b].bytes, utf8.data(), utf8.size());
    }
    return glyphs;
  }();
  return table;
}

// The byte of every code point up to the highest glyph; kNoByte elsewhere.
const std::vector<int16_t>& BytesOfCodePoints() {
  static const std::vector<int16_t> table = [] {
    // Starting from kNulGlyph guarantees that the table has a slot for it, whatever the other
    // glyphs are.
    char32_t highest = kNulGlyph;
    for (int b = 0; b < 256; ++b) {
      highest = std::max(highest, Cp437ToUnicode(static_cast<uint8_t>(b)));
    }
    std::vector<int16_t> bytes(highest + 1, kNoByte);
    for (char32_t c = 1; c <= highest; ++c) {
      if (std::optional<uint8_t> b = UnicodeToCp437(c)) bytes[c] = *b;
    }
    // A NUL in text is far more often a file in another encoding than a
    // card's byte 0, which has its own glyph.
    bytes[0] = kNoByte;
    bytes[kNulGlyph] = 0;
    return bytes;
  }();
  return table;
}

// A decoded character can be as high as U+10FFFF, far past the table's end, so the size is tested
// before the lookup.
int ByteOf(char32_t c) {
  const std::vector<int16_t>& bytes = BytesOfCodePoints();
  return c < bytes.size() ? bytes[c] : kNoByte;
}

// Decodes the character at `i`, moving past it; nullopt for bytes that are
// not UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length;
  char32_t c;
  char32_t lowest;
  // 0xC0 and 0xC1 could only begin overlong forms, and 0x80 to 0xBF are continuation bytes, so
  // none of them may lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, lowest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Tested before the loop so that a sequence cut off by the end of the text is never read past
  // it.
  if (text.size() - i < static_cast<size_t>(length)) return std::nullopt;
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits. For E2 82 AC the lead leaves 0x2, then 0x82, then
    // 0x20AC, the euro sign.
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80
  // to 0x110000, above the last code point.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  i += length;
  return c;
}

// Fills from the right, so small values get leading zeros: Hex(0xA, 2) is "0A". Digits beyond
// `digits` would be dropped, so callers pick a width that fits.
std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (int k = digits - 1; k >= 0; --k, value >>= 4) {
    text[k] = kDigits[value & 0xF];
  }
  return text;
}

// "€" (U+20AC); a control character by its number alone.
std::string NameCharacter(char32_t c) {
  std::string name;
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
    name += '"';
    AppendUtf8(c, name);
    name += "\" ";
  }
  return name + "(U+" + Hex(c, c > 0xFFFF ? 6 : 4) + ")";
}

std::string NoByteMessage(char32_t c) {
  return NameCharacter(c) + " has no code page 437 byte";
}

// Names the byte at `i`, where the character starts, even when a later byte of the sequence is the
// one that broke it.
std::string NotUtf8Message(std::string_view text, size_t i) {
  return "byte 0x" + Hex(static_cast<unsigned char>(text[i]), 2) +
         " is not UTF-8";
}

// Each byte as its glyph at `out`; returns the end. Every glyph is copied
// as three bytes and the end moved by its length, which keeps the loop
// free of branches.
char* PutGlyphs(std::string_view bytes, char* out) {
  const std::array<Utf8Glyph, 256>& glyphs = Glyphs();
  for (char c : bytes) {
    const Utf8Glyph& glyph = glyphs[static_cast<unsigned char>(c)];
    std::memcpy(out, glyph.bytes, 3);
    out += glyph.size;
  }
  return out;
}

// In quotes, a quote or `escape` inside preceded by `escape`.
char* PutQuotedGlyphs(std::string_view bytes, char escape, char* out) {
  *out++ = '"';
  for (char c : bytes) {
    // CSV passes the quote itself as `escape`, so a quote is doubled; JSON passes a backslash, so
    // quotes and backslashes each get one in front. The text a"b becomes "a""b" in CSV and "a\"b"
    // in JSON.
    if (c == '"' || c == escape) {
      *out++ = escape;
      *out++ = c;
    } else {
      out = PutGlyphs(std::string_view(&c, 1), out);
    }
  }
  *out++ = '"';
  return out;
}

// Line ends and every other control byte go out as glyphs, so only commas
// and quotes need quotes. Without branches, the compiler vectorises it.
bool NeedsCsvQuotes(std::string_view bytes) {
  bool found = false;
  // The bitwise operators evaluate both tests for every byte; || would bring the branches back.
  for (char c : bytes) found |= (c == ',') | (c == '"');
  return found;
}

char* PutText(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The most a card can take as text: three bytes a byte, the names and the
// punctuation.
constexpr size_t kMostCardText = 3 * kRecordLength + 128;

std::string_view FieldOf(Record record, const CardColumn& column) {
  return std::string_view(record.data() + column.offset, column.width);
}

// The text of a field as exported: the mark is its one glyph, blank for a
// space; the others lose their padding.
std::string_view ExportedBytes(Record record, int index) {
  std::string_view field = FieldOf(record, kCardColumns[index]);
  // The mark skips TrimPadding, which would turn a mark of byte 0 into nothing; here it still goes
  // out as its glyph.
  if (index == kMarkColumn) return field == " " ? std::string_view() : field;
  return TrimPadding(field);
}

}  // namespace

// The last byte decides which padding is removed, and only that kind goes. "AB" followed by two
// NULs gives "AB", but "AB", a space and a NUL keeps the space. A field that is all padding
// becomes empty.
std::string_view TrimPadding(std::string_view field) {
  if (field.empty()) return field;
  const char pad = field.back() == '\0' ? '\0' : ' ';
  size_t end = field.size();
  while (end > 0 && field[end - 1] == pad) --end;
  return field.substr(0, end);
}

void AppendGlyphs(std::string_view bytes, std::string& out) {
  const size_t start = out.size();
  // Grows to the worst case PutGlyphs may touch, then shrinks to what it really wrote.
  out.resize(start + 3 * bytes.size());
  out.resize(PutGlyphs(bytes, out.data() + start) - out.data());
}

// Called once before the cards, as End is after them. The CSV header writes the column names
// unquoted, so a name must not hold a comma or a quote. The JSON bracket gets no line end because
// each card, and End, starts with its own.
void CardWriter::Begin(std::string& out) {
  if (format_ == TextFormat::kJson) {
    out += "[";
    return;
  }
  for (int i = 0; i < kColumnCount; ++i) {
    if (i > 0) out += ',';
    out += kCardColumns[i].name;
  }
  out += "\r\n";
}

void CardWriter::Card(Record record, std::string& out) {
  // Nothing checks this buffer while it fills, so kMostCardText has to cover the worst card. A
  // byte takes at most three bytes as a glyph and two when escaped; the extra 128 must hold names,
  // quotes, commas and line ends. Longer names or more columns call for a new sum.
  char text[kMostCardText];
  char* end = text;
  if (format_ == TextFormat::kCsv) {
    for (int i = 0; i < kColumnCount; ++i) {
      if (i > 0) *end++ = ',';
      std::string_view bytes = ExportedBytes(record, i);
      end = NeedsCsvQuotes(bytes) ? PutQuotedGlyphs(bytes, '"', end)
                                  : PutGlyphs(bytes, end);
    }
    end = PutText("\r\n", end);
  } else {
    // The comma goes before every card but the first, since the writer cannot know which card is
    // the last. Two cards give "[", "{...},", "{...}" and "]" on lines of their own.
    end = PutText(first_ ? "\n{" : ",\n{", end);
    first_ = false;
    for (int i = 0; i < kColumnCount; ++i) {
      if (i > 0) *end++ = ',';
      *end++ = '"';
      end = PutText(kCardColumns[i].name, end);
      end = PutText("\":", end);
      end = PutQuotedGlyphs(ExportedBytes(record, i), '\\', end);
    }
    *end++ = '}';
  }
  out.append(text, end);
}

void CardWriter::End(std::string& out) {
  if (format_ == TextFormat::kJson) out += "\n]\n";
}

// Used for text that must fit the code page exactly: the first bad byte or character throws, and
// no partial result is returned.
std::string TextToBytes(std::string_view text) {
  std::string bytes;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    std::optional<char32_t> c = DecodeUtf8(text, i);
    if (!c) throw CardTextError(NotUtf8Message(text, at));
    int byte = ByteOf(*c);
    if (byte == kNoByte) throw CardTextError(NoByteMessage(*c));
    bytes += static_cast<char>(byte);
  }
  return bytes;
}

// Reads a list such as "heading=Name,code=Zip". The result is indexed like kCardColumns, and a
// field not listed stays empty. An empty `text` is an error, as its one part has no equals sign.
ColumnMap ParseColumnMap(std::string_view text) {
  ColumnMap map;
  for (;;) {
    const size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    const size_t equals = part.find('=');
    if (equals == std::string_view::npos) {
      throw CardTextError("\"" + std::string(part) + "\" is not FIELD=COLUMN");
    }
    std::string_view field = part.substr(0, equals);
    auto column =
        std::find_if(kCardColumns.begin(), kCardColumns.end(),
                     [&](const CardColumn& c) { return c.name == field; });
    if (column == kCardColumns.end()) {
      throw CardTextError("\"" + std::string(field) +
                          "\" is no card field (heading, line1 to line4, "
                          "code, mark)");
    }
    std::optional<std::string>& slot = map[column - kCardColumns.begin()];
    if (slot) {
      throw CardTextError("\"" + std::string(field) + "\" is named twice");
    }
    // Only the first equals sign splits, so "code=a=b" reads the code from column "a=b". A column
    // name cannot contain a comma.
    slot = std::string(part.substr(equals + 1));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  for (size_t i = 0; i < map.size(); ++i) {
    for (size_t j = i + 1; j < map.size(); ++j) {
      // The readers look a name up with std::find and stop at the first field that has it, so a
      // second field on the same column would never be filled.
      if (map[i] && map[j] && *map[i] == *map[j]) {
        throw CardTextError("column \"" + *map[i] + "\" is named for both " +
                            std::string(kCardColumns[i].name) + " and " +
                            std::string(kCardColumns[j].name));
      }
    }
  }
  return map;
}

// Pulls bytes from the source through Get and Peek, splits them into the fields of one card as CSV
// or JSON, and passes each field's text to EncodeField, which puts it into the record. Both
// formats share the line count, the name lookup in names_ and the totals of cut fields and
// replaced characters. An error is thrown as a CardTextError with its line.
class CardReader::Impl {
 public:
  Impl(TextSource& source, ImportOptions options)
      : source_(source), options_(std::move(options)), buffer_(kInputChunk) {
    for (int i = 0; i < kColumnCount; ++i) {
      names_[i] = options_.columns ? (*options_.columns)[i]
                                   : std::string(kCardColumns[i].name);
    }
  }

  // False means the input is finished and `record` is all spaces. If a CardTextError is thrown,
  // the record may be partly filled.
  bool Next(std::span<char, kRecordLength> record) {
    if (!started_) {
      started_ = true;
      SkipByteOrderMark();
      if (options_.format == TextFormat::kCsv) ReadCsvHeader();
    }
    // EncodeField writes only the characters it has, so these spaces become the padding of short
    // fields and the content of fields the input does not give.
    std::fill(record.begin(), record.end(), ' ');
    return options_.format == TextFormat::kCsv ? NextCsv(record.data())
                                               : NextJson(record.data());
  }

  int64_t cut_fields() const { return cut_fields_; }
  int64_t replaced_characters() const { return replaced_characters_; }

 private:
  // The input, a chunk at a time.
  int Get() {
    // The end of input is -1; the cast to unsigned char keeps byte 0xFF, which becomes 255, apart
    // from it.
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // Replaces the buffer, so it may be called only once everything in it has been consumed. A read
  // of zero bytes is the end, and ended_ keeps the source from being asked again.
  bool Fill() {
    if (ended_) return false;
    pos_ = 0;
    end_ = source_.Read(buffer_);
    ended_ = end_ == 0;
    return !ended_;
  }

  // Has to run before any Get or Peek, while the first chunk still begins at the input's first
  // byte.
  void SkipByteOrderMark() {
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    if (!Fill()) return;
    if (end_ >= 3 && std::memcmp(buffer_.data(), kMark, 3) == 0) pos_ = 3;
  }

  [[noreturn]] void Fail(int64_t line, const std::string& problem) const {
    throw CardTextError("line " + std::to_string(line) + ": " + problem);
  }

  // Relies on field_line_, which the caller sets before EncodeField: a quoted CSV field can span
  // lines, and line_ is by then past it.
  [[noreturn]] void FailField(int field, const std::string& problem) const {
    std::string label = "field " + std::string(kCardColumns[field].name);
    if (options_.columns) label += " (column \"" + *names_[field] + "\")";
    Fail(field_line_, label + ": " + problem);
  }

  // Checks and encodes one field's text into its place in the record.
  void EncodeField(int field, std::string_view text, char* record) {
    const CardColumn& column = kCardColumns[field];
    char* out = record + column.offset;
    int count = 0;
    bool cut = false;
    size_t i = 0;
    while (i < text.size()) {
      const size_t at = i;
      std::optional<char32_t> c = DecodeUtf8(text, i);
      if (!c) FailField(field, NotUtf8Message(text, at));
      // Tested before the code page lookup, so a character that is cut off is never reported or
      // counted as replaced.
      if (count == column.width) {
        if (!options_.truncate) {
          FailField(field, "longer than " + std::to_string(column.width) +
                               " characters from " + NameCharacter(*c) +
                               ", character " + std::to_string(count + 1) +
                               " (--truncate cuts it)");
        }
        cut = true;
        // Decoding goes on to the end of the text, so bytes that are not UTF-8 still fail in the
        // part being cut. Three characters too many count as one cut field.
        continue;
      }
      int byte = ByteOf(*c);
      if (byte == kNoByte) {
        if (!options_.lossy) {
          FailField(field, NoByteMessage(*c) + " (--lossy writes \"?\")");
        }
        byte = '?';
        ++replaced_characters_;
      }
      out[count++] = static_cast<char>(byte);
    }
    if (cut) ++cut_fields_;
  }

  // CSV as RFC 4180 has it, with LF line ends read as CRLF.
  void ReadCsvHeader() {
    if (!ReadCsvRecord()) Fail(1, "no header line");
    const size_t count = csv_count_;
    column_fields_.assign(count, -1);
    for (size_t k = 0; k < count; ++k) {
      const std::string& name = csv_fields_[k];
      const auto* slot = std::find(names_.begin(), names_.end(), name);
      if (slot == names_.end()) {
        // With a column map the file may hold other columns, which stay at -1 and are skipped.
        // Without one, an unknown name is an error.
        if (options_.columns) continue;
        Fail(record_line_, "unknown column \"" + name +
                               "\" (the columns are heading, line1, line2, "
                               "line3, line4, code, mark)");
      }
      const int field = static_cast<int>(slot - names_.begin());
      if (std::find(column_fields_.begin(), column_fields_.end(), field) !=
          column_fields_.end()) {
        Fail(record_line_, "column \"" + name + "\" appears twice");
      }
      column_fields_[k] = field;
    }
    for (int field = 0; field < kColumnCount; ++field) {
      // Only columns named in the map must be present. Without a map a missing column just leaves
      // its card field blank.
      if (options_.columns && names_[field] &&
          std::find(column_fields_.begin(), column_fields_.end(), field) ==
              column_fields_.end()) {
        Fail(record_line_, "no column \"" + *names_[field] +
                               "\" in the header (for " +
                               std::string(kCardColumns[field].name) + ")");
      }
    }
  }

  bool NextCsv(char* record) {
    if (!ReadCsvRecord()) return false;
    // Ignored columns count too, as fields are matched to the header by position alone.
    if (csv_count_ != column_fields_.size()) {
      Fail(record_line_, std::to_string(csv_count_) +
                             " fields where the header has " +
                             std::to_string(column_fields_.size()));
    }
    for (size_t k = 0; k < csv_count_; ++k) {
      if (column_fields_[k] < 0) continue;
      field_line_ = csv_lines_[k];
      EncodeField(column_fields_[k], csv_fields_[k], record);
    }
    return true;
  }

  // csv_fields_ never shrinks, so csv_count_, not its size, tells how many fields belong to this
  // record. The returned reference holds only until the next call, which may grow the vector.
  std::string& StartCsvField() {
    if (csv_count_ == csv_fields_.size()) {
      csv_fields_.emplace_back();
      csv_lines_.push_back(0);
    }
    csv_lines_[csv_count_] = line_;
    std::string& field = csv_fields_[csv_count_++];
    field.clear();
    return field;
  }

  // The fields of the next record into csv_fields_; false at the end. Blank
  // lines hold no record.
  bool ReadCsvRecord() {
    for (;;) {
      record_line_ = line_;
      csv_count_ = 0;
      if (Peek() < 0) return false;
      // Only a line with nothing on it is skipped. A lone comma or an empty pair of quotes makes a
      // record of empty fields.
      bool only_blank = true;
      for (;;) {
        std::string& field = StartCsvField();
        int c = Get();
        if (c == '"') {
          only_blank = false;
          ReadQuotedCsv(field);
          c = Get();
          // A CR ends a record only together with LF. Any ordinary character in its place makes
          // the next test reject a lone CR after a closing quote.
          if (c == '\r' && Peek() != '\n') c = 'x';
          if (c >= 0 && c != ',' && c != '\r' && c != '\n') {
            Fail(line_, "text after the closing quote of a field");
          }
        } else {
          while (c >= 0 && c != ',' && c != '\n' &&
                 !(c == '\r' && Peek() == '\n')) {
            if (c == '"') {
              Fail(line_,
                   "a quote inside a field that does not start "
                   "with one");
            }
            field += static_cast<char>(c);
            c = Get();
          }
          if (!field.empty()) only_blank = false;
        }
        if (c == ',') {
          // Looping again starts a field even if the line ends here, so "a," has two fields, the
          // second empty.
          only_blank = false;
          continue;
        }
        // A CR gets this far only with LF behind it; this consumes the LF so that the pair counts
        // as one line.
        if (c == '\r') Get();
        if (c >= 0) ++line_;
        break;
      }
      if (!only_blank) return true;
    }
  }

  void ReadQuotedCsv(std::string& field) {
    const int64_t start = line_;
    for (;;) {
      int c = Get();
      if (c < 0) Fail(start, "a quoted field has no closing quote");
      if (c == '"') {
        // Two quotes stand for one. Peeking leaves whatever follows a closing quote for
        // ReadCsvRecord to judge.
        if (Peek() != '"') return;
        Get();
      }
      if (c == '\n') ++line_;
      field += static_cast<char>(c);
    }
  }

  // JSON: one array of objects whose values are text.
  void SkipSpace() {
    for (;;) {
      int c = Peek();
      if (c == '\n') ++line_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      Get();
    }
  }

  [[noreturn]] void FailJson(const std::string& problem) const {
    Fail(line_, "not valid JSON: " + problem);
  }

  void Expect(char wanted, const char* what) {
    if (Get() != wanted) FailJson(std::string("expected ") + what);
  }

  // The first call opens the array, and each later one starts at the comma or bracket after the
  // previous card. Once the array is done, every call returns false.
  bool NextJson(char* record) {
    SkipSpace();
    if (!in_array_) {
      if (array_done_) return false;
      Expect('[', "an array of cards, '['");
      in_array_ = true;
      SkipSpace();
      // A closing bracket is accepted here only directly after the opening one, so "[{},]" fails
      // in ReadJsonObject, which wants a brace.
      if (Peek() == ']') {
        Get();
        return EndArray();
      }
    } else {
      int c = Get();
      if (c == ']') return EndArray();
      if (c != ',') FailJson("expected ',' or ']' after a card");
      SkipSpace();
    }
    ReadJsonObject(record);
    return true;
  }

  // After the closing bracket.
  bool EndArray() {
    in_array_ = false;
    array_done_ = true;
    SkipSpace();
    if (Peek() >= 0) FailJson("text after the end of the array");
    for (int field = 0; field < kColumnCount; ++field) {
      // Can be judged only now, since a card may omit a mapped key and stay blank there as long as
      // another card has it. With a map, an empty array therefore fails.
      if (options_.columns && names_[field] && !key_seen_[field]) {
        Fail(line_, "no card has the key \"" + *names_[field] + "\" (for " +
                        std::string(kCardColumns[field].name) + ")");
      }
    }
    return false;
  }

  void ReadJsonObject(char* record) {
    Expect('{', "a card, '{'");
    std::array<bool, kColumnCount> filled{};
    SkipSpace();
    if (Peek() == '}') {
      Get();
      return;
    }
    for (;;) {
      Expect('"', "a key in quotes");
      key_.clear();
      ReadJsonString(key_);
      SkipSpace();
      Expect(':', "':' after a key");
      SkipSpace();
      const auto* slot = std::find(names_.begin(), names_.end(), key_);
      if (slot == names_.end()) {
        if (!options_.columns) {
          FailJson("unknown key \"" + key_ +
                   "\" (the keys are heading, line1, line2, line3, line4, "
                   "code, mark)");
        }
        SkipJsonValue(0);
      } else {
        const int field = static_cast<int>(slot - names_.begin());
        if (filled[field]) Fail(line_, "key \"" + key_ + "\" appears twice");
        // `filled` catches a key repeated within one card; key_seen_ lasts over all cards for the
        // check in EndArray.
        filled[field] = key_seen_[field] = true;
        ReadJsonField(field, record);
      }
      SkipSpace();
      int c = Get();
      if (c == '}') return;
      if (c != ',') FailJson("expected ',' or '}' in a card");
      SkipSpace();
    }
  }

  void ReadJsonField(int field, char* record) {
    field_line_ = line_;
    value_.clear();
    if (!ReadJsonScalar(value_)) {
      const int c = Peek();
      // These characters begin valid JSON of a kind a card cannot hold, which deserves a different
      // message from text that is not JSON at all.
      if (c != 't' && c != 'f' && c != '[' && c != '{') {
        FailJson("expected a value");
      }
      FailField(field, "the value is not text");
    }
    EncodeField(field, value_, record);
  }

  // A string, a number (kept as written: a phone number or a postcode is
  // text to a card) or null (nothing) into `out`; false, reading nothing,
  // for any other value.
  bool ReadJsonScalar(std::string& out) {
    const int c = Peek();
    if (c == '"') {
      Get();
      ReadJsonString(out);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      ReadJsonNumber(out);
    } else if (c == 'n') {
      ExpectWord("null");
    } else {
      return false;
    }
    return true;
  }

  // After the opening quote; escapes decoded, the rest left as it came.
  void ReadJsonString(std::string& out) {
    for (;;) {
      int c = Get();
      if (c < 0) FailJson("a string has no closing quote");
      if (c == '"') return;
      // This also refuses a raw line end, so line_ needs no counting inside strings.
      if (c < 0x20) FailJson("a control character inside a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      c = Get();
      switch (c) {
        case '"':
        case '\\':
        case '/':
          out += static_cast<char>(c);
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          AppendUtf8(ReadJsonEscapedCodePoint(), out);
          break;
        default:
          FailJson("an unknown escape in a string");
      }
    }
  }

  char32_t ReadHex4() {
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      int c = Get();
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) FailJson("\\u without four hex digits");
      // Shifts in one hex digit at a time: 20AC passes through 0x2, 0x20 and 0x20A to 0x20AC.
      value = value * 16 + digit;
    }
    return value;
  }

  char32_t ReadJsonEscapedCodePoint() {
    char32_t c = ReadHex4();
    if (c >= 0xDC00 && c <= 0xDFFF) FailJson("a lone surrogate in a string");
    if (c < 0xD800 || c > 0xDBFF) return c;
    if (Get() != '\\' || Get() != 'u') {
      FailJson("a lone surrogate in a string");
    }
    char32_t low = ReadHex4();
    if (low < 0xDC00 || low > 0xDFFF) {
      FailJson("a lone surrogate in a string");
    }
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }

  void ReadDigits(std::string& out) {
    if (!(Peek() >= '0' && Peek() <= '9')) FailJson("a broken number");
    while (Peek() >= '0' && Peek() <= '9') out += static_cast<char>(Get());
  }

  void ReadJsonNumber(std::string& out) {
    if (Peek() == '-') out += static_cast<char>(Get());
    // JSON allows no leading zeros, so a zero ends the integer part. "012" yields "0", and the
    // caller then fails on the "1" where it expects a comma or a bracket.
    if (Peek() == '0') {
      out += static_cast<char>(Get());
    } else {
      ReadDigits(out);
    }
    if (Peek() == '.') {
      out += static_cast<char>(Get());
      ReadDigits(out);
    }
    if (Peek() == 'e' || Peek() == 'E') {
      out += static_cast<char>(Get());
      if (Peek() == '+' || Peek() == '-') out += static_cast<char>(Get());
      ReadDigits(out);
    }
  }

  void ExpectWord(std::string_view word) {
    // Stops at the word's last letter; in "nullx" the x is refused by the caller, which expects a
    // separator.
    for (char c : word) {
      if (Get() != c) FailJson("an unknown word");
    }
  }

  void SkipJsonValue(int depth) {
    // Skipped values are still parsed, as their end cannot be found otherwise, so broken JSON
    // under an ignored key fails too.
    if (depth > kMaxJsonDepth) FailJson("nested too deeply");
    scratch_.clear();
    if (ReadJsonScalar(scratch_)) return;
    const int c = Peek();
    if (c == 't') {
      ExpectWord("true");
    } else if (c == 'f') {
      ExpectWord("false");
    } else if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      Get();
      SkipSpace();
      // Only an empty container may close here. After a comma a key or a value must follow, so
      // "[1,]" is refused.
      if (Peek() == close) {
        Get();
        return;
      }
      for (;;) {
        if (close == '}') {
          Expect('"', "a key in quotes");
          ReadJsonString(scratch_);
          SkipSpace();
          Expect(':', "':' after a key");
          SkipSpace();
        }
        SkipJsonValue(depth + 1);
        SkipSpace();
        int next = Get();
        if (next == close) return;
        if (next != ',') FailJson("expected ',' or a closing bracket");
        SkipSpace();
      }
    } else {
      FailJson("expected a value");
    }
  }

  TextSource& source_;
  const ImportOptions options_;
  // The name each card field is read from; none for a field left blank.
  std::array<std::optional<std::string>, kColumnCount> names_;

  std::vector<char> buffer_;
  // The bytes from pos_ up to end_ are read but not yet consumed; when the two are equal, the next
  // Get or Peek refills.
  size_t pos_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  bool started_ = false;
  int64_t line_ = 1;
  int64_t record_line_ = 1;
  int64_t field_line_ = 1;

  std::vector<std::string> csv_fields_;  // reused, so that rows allocate once
  std::vector<int64_t> csv_lines_;
  size_t csv_count_ = 0;
  std::vector<int> column_fields_;  // the card field of each column, or -1

  bool in_array_ = false;
  bool array_done_ = false;
  std::array<bool, kColumnCount> key_seen_{};
  std::string key_, value_, scratch_;

  int64_t cut_fields_ = 0;
  int64_t replaced_characters_ = 0;
};

// The source is kept by reference and read during Next, so it must outlive the reader.
CardReader::CardReader(TextSource& source, ImportOptions options)
    : impl_(std::make_unique<Impl>(source, std::move(options))) {}
// Defined here, where Impl is complete, because destroying impl_ needs its full definition.
CardReader::~CardReader() = default;

bool CardReader::Next(std::span<char, kRecordLength> record) {
  return impl_->Next(record);
}
int64_t CardReader::cut_fields() const { return impl_->cut_fields(); }
int64_t CardReader::replaced_characters() const {
  return impl_->replaced_characters();
}

}  // namespace quillbox
