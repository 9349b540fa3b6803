// Owns the cards as text: a record's fields as UTF-8 glyphs in CSV and JSON,
// and reading cards back from either, checked field by field.
#ifndef QUILLBOX_COMMANDS_CARD_TEXT_H_
#define QUILLBOX_COMMANDS_CARD_TEXT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store/card_store.h"

namespace quillbox {

enum class TextFormat { kCsv, kJson };

// The card's fields as the columns of the text forms, in the order they are
// written: as the card shows them, the mark last.
using CardColumn = CardField;
inline constexpr int kColumnCount = kCardFieldCount;
inline constexpr const std::array<CardColumn, kColumnCount>& kCardColumns =
    kScreenOrder;

using Record = std::span<const char, kRecordLength>;

// A field without its padding: the spaces at its end, or, where it ends in
// NULs, those NULs.
std::string_view TrimPadding(std::string_view field);

// Appends each byte as its glyph in UTF-8; byte 0 as U+2400.
void AppendGlyphs(std::string_view bytes, std::string& out);

// Writes cards as CSV (a header row, CRLF line ends) or as one JSON array
// with an object per line.
class CardWriter {
 public:
  explicit CardWriter(TextFormat format) : format_(format) {}
  void Begin(std::string& out);
  void Card(Record record, std::string& out);
  void End(std::string& out);

 private:
  TextFormat format_;
  bool first_ = true;
};

// Bad input, with a message that names where it is and what is wrong.
class CardTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code page 437 bytes of UTF-8 text: glyphs, and U+2400 for byte 0, back
// to their bytes; U+0001 to U+001F and U+007F as those bytes. Throws
// CardTextError naming the first character that has no byte.
std::string TextToBytes(std::string_view text);

// For each card field (by index in kCardColumns), the input column that
// fills it; a field without one stays blank.
using ColumnMap = std::array<std::optional<std::string>, kColumnCount>;

// "heading=Name,line1=Company" into a map; a part that names no card field,
// names one twice or has no "=" is a CardTextError.
ColumnMap ParseColumnMap(std::string_view text);

struct ImportOptions {
  TextFormat format = TextFormat::kCsv;
  // Without one, the columns carry the card fields' own names.
  std::optional<ColumnMap> columns;
  bool truncate = false;  // cut a field to its width instead of refusing it
  bool lossy = false;     // write "?" for a character with no byte
};

class TextSource {
 public:
  virtual ~TextSource() = default;
  // Fills the front of `out`; 0 only at the end.
  virtual size_t Read(std::span<char> out) = 0;
};

// Reads cards one by one from CSV or JSON text, each field checked and
// encoded; every fault is a CardTextError naming its line.
class CardReader {
 public:
  CardReader(TextSource& source, ImportOptions options);
  ~CardReader();
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  // The next card as a record padded with spaces; false after the last.
  bool Next(std::span<char, kRecordLength> record);
  int64_t cut_fields() const;
  int64_t replaced_characters() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_CARD_TEXT_H_
