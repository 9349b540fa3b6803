// Owns what the readers and writers of card text share inside this library:
// the input a chunk at a time, a card put together from its columns' text,
// and the problems found on the way.
#ifndef QUILLBOX_FORMATS_CARD_TEXT_PARTS_H_
#define QUILLBOX_FORMATS_CARD_TEXT_PARTS_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/read_buffer.h"
#include "formats/card_text.h"
#include "formats/field_text.h"

namespace quillbox {

// A named part of a value ("the country"), where a field that cannot take
// it all says what it left out.
struct TextPiece {
  std::string text;
  std::string_view name;  // lives as long as the program
  int number = 0;         // where set, goes after the name: "category 2"
  bool if_room = false;   // left out whole where it does not fit
};

// Bytes of one field's text, kept only as far as they can matter.
struct BoundedText {
  std::string text;
  bool over = false;  // bytes past kMostFieldText were seen and not kept
  // Where there are any, the text is these joined by ", ".
  std::vector<TextPiece> pieces;
  void Clear() {
    text.clear();
    over = false;
    pieces.clear();
  }
  void Add(char c) {
    if (text.size() < kMostFieldText) {
      text += c;
    } else {
      over = true;
    }
  }
  void Add(std::string_view bytes) {
    const size_t room = kMostFieldText - std::min(text.size(), kMostFieldText);
    if (bytes.size() > room) over = true;
    text.append(bytes.substr(0, room));
  }
};

// The input text, a chunk at a time, counting its lines.
class TextInput {
 public:
  explicit TextInput(TextSource& source);
  int Get() {
    if (pos_ == end_ && !Fill()) return -1;
    const int c = static_cast<unsigned char>(buffer_[pos_++]);
    if (c == '\n') ++line_;
    return c;
  }
  // The bytes already read from here to the first `a`, `b` or line end,
  // taken (the line count stays right); empty where the next is one. Where
  // the buffer ends first, that far only.
  std::string_view TakeUntil(char a, char b) {
    const char* const start = buffer_.data() + pos_;
    const char* const end = buffer_.data() + end_;
    const char* at = start;
    while (at != end && *at != a && *at != b && *at != '\n') ++at;
    pos_ += static_cast<size_t>(at - start);
    return {start, static_cast<size_t>(at - start)};
  }
  int Peek() {
    if (pos_ == end_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // What is read but not taken yet, made to reach past the next line end
  // where the buffer holds that much.
  std::string_view AheadToLineEnd();
  int64_t line() const { return line_; }

 private:
  bool Fill();

  TextSource& source_;
  ReadBuffer buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  int64_t line_ = 1;
};

[[noreturn]] void FailAt(int64_t line, const std::string& problem);

// The problems of one import: the first ones in full, the rest counted.
class Problems {
 public:
  static constexpr size_t kShown = 20;
  void Add(std::string problem) {
    if (shown_.size() < kShown) shown_.push_back(std::move(problem));
    ++count_;
  }
  void AddAt(int64_t line, const std::string& problem) {
    Add("line " + std::to_string(line) + ": " + problem);
  }
  // Problems past those shown, counted only.
  void AddUnshown(int64_t count) { count_ += count; }
  const std::vector<std::string>& shown() const { return shown_; }
  int64_t count() const { return count_; }

 private:
  std::vector<std::string> shown_;
  int64_t count_ = 0;
};

// Column names as --columns and a header compare them: without regard to
// the case of A to Z or to spaces around them.
std::string ColumnKey(std::string_view name);

// One card put together from the text of its columns: each field's parts
// joined by ", ", then stored by the field text rules.
class CardAssembler {
 public:
  CardAssembler(const ImportOptions& options, Problems& problems,
                CardReport& report);

  // The names the field at `field` is read from, as keys; several where
  // they are joined, none where the field stays blank.
  const std::vector<std::string>& Sources(int field) const {
    return keys_[field];
  }
  std::string_view Label(int field, int part) const;
  bool mapped() const { return options_.columns.has_value(); }

  void Begin();
  // The text of part `part` of field `field`, read at `line`.
  BoundedText& Part(int field, int part, int64_t line);
  // Where this card's field came from, for its problems, when no map says:
  // the property the default contact map chose.
  void From(int field, std::string_view source) { from_[field] = source; }
  bool Filled(int field, int part) const { return filled_[field][part]; }
  // Stores every field into `record` (padded with spaces first).
  void Finish(std::span<char, kRecordLength> record);

 private:
  std::string FieldLabel(int field) const;
  // The field's text from its pieces, leaving out what does not fit when
  // cutting; the names of what was cut or left out into `lost`.
  std::string_view FitPieces(int field, const FieldTextRules& rules,
                             std::string& lost);

  const ImportOptions& options_;
  Problems& problems_;
  CardReport& report_;
  std::array<std::vector<std::string>, kColumnCount> sources_;  // as named
  std::array<std::vector<std::string>, kColumnCount> keys_;
  std::array<std::vector<BoundedText>, kColumnCount> parts_;
  std::array<std::vector<bool>, kColumnCount> filled_;
  std::array<int64_t, kColumnCount> lines_{};
  std::array<std::string, kColumnCount> from_;
  std::string joined_;
  std::string scratch_;
  int64_t card_ = 0;
};

// A reader of one text form, handing out cards until the end.
class FormatReader {
 public:
  virtual ~FormatReader() = default;
  // The next card's fields into `cards`; false after the last. A fault that
  // leaves nothing more to read throws CardTextError.
  virtual bool Next(CardAssembler& cards) = 0;
};

std::unique_ptr<FormatReader> MakeCsvReader(TextInput& input,
                                            const CardAssembler& cards,
                                            Problems& problems,
                                            std::optional<char> delimiter,
                                            int message_width);
std::unique_ptr<FormatReader> MakeJsonReader(TextInput& input,
                                             const CardAssembler& cards,
                                             Problems& problems, bool lines,
                                             int message_width);
// Contacts are read from the source itself, with a reader of their own.
std::unique_ptr<FormatReader> MakeVcardReader(TextSource& source,
                                              const CardAssembler& cards,
                                              Problems& problems);

// The glyphs of `bytes` at `out`, three bytes of room for each; returns the
// end.
char* PutGlyphs(std::string_view bytes, char* out);
char* PutText(std::string_view text, char* out);
// In quotes, a quote or `escape` inside preceded by `escape`.
char* PutQuotedGlyphs(std::string_view bytes, char escape, char* out);
// The text of a field as exported: the mark is its one glyph, blank for a
// space; the others lose their padding.
std::string_view ExportedBytes(Record record, int index);
// The most a card can take as text: three bytes a byte, the names and the
// punctuation.
inline constexpr size_t kMostCardText = 3 * kRecordLength + 128;

void AppendCsvHeader(char delimiter, std::string& out);
void AppendCsvCard(Record record, char delimiter, std::string& out);
void AppendJsonCard(Record record, std::string_view before, std::string& out);

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_CARD_TEXT_PARTS_H_
