// Owns the cards as text: a record's fields as UTF-8 glyphs in CSV, JSON and
// JSON Lines, and reading cards back from any of them, checked field by
// field, in UTF-8 or any encoding the system knows.
#ifndef QUILLBOX_FORMATS_CARD_TEXT_H_
#define QUILLBOX_FORMATS_CARD_TEXT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "store/card_store.h"

namespace quillbox {

enum class TextFormat { kCsv, kJson, kJsonLines, kVcard };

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

// The fields' names in column order, comma-separated, for messages.
std::string CardFieldNames();

// Appends each byte as its glyph in UTF-8; byte 0 as U+2400.
void AppendGlyphs(std::string_view bytes, std::string& out);

// Writes cards as CSV (a header row, CRLF line ends), as one JSON array
// with an object per line, or as JSON Lines (the objects alone).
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

// The code page 437 bytes of UTF-8 text, composed first: glyphs, and
// U+2400 for byte 0, back to their bytes. Where `plain` is set, characters
// without a byte are written in their plain form, as an import with --lossy
// writes them; otherwise one of them is a CardTextError, as is one that
// has no plain form either.
std::string TextToBytes(std::string_view text, bool plain = false);

// For each card field (by index in kCardColumns), the input columns that
// fill it, joined; a field without any stays blank.
using ColumnMap = std::array<std::vector<std::string>, kColumnCount>;

// "heading=Name, line1=Company, line2=Phone+"Tel, work"" into a map. Field
// names go without regard to case; a column name may hold spaces, and is
// put in quotes (doubling a quote inside) where it holds a comma, a plus or
// a quote. A part that names no card field, names one twice or has no "="
// is a CardTextError.
ColumnMap ParseColumnMap(std::string_view text);

struct ImportOptions {
  TextFormat format = TextFormat::kCsv;
  // Without one, the columns carry the card fields' own names.
  std::optional<ColumnMap> columns;
  bool truncate = false;  // cut a field to its width instead of refusing it
  bool lossy = false;     // write a plain form for a character with no byte
  // The CSV delimiter; without one, the commonest of comma, semicolon and
  // tab in the header line.
  std::optional<char> delimiter;
  // The input's encoding, as iconv names it; without one, UTF-8, or UTF-16
  // where the text starts with its byte-order mark.
  std::optional<std::string> encoding;
  // The width that a message showing a whole header is wrapped to.
  int message_width = 80;
};

// The cards a rule changed: how many, and the numbers (from 1, in the input)
// of the first ten.
struct ChangedCards {
  static constexpr size_t kNamed = 10;
  int64_t changes = 0;  // fields cut, or characters replaced
  int64_t cards = 0;
  std::vector<int64_t> first;
  void Note(int64_t card, int64_t count) {
    if (count == 0) return;
    changes += count;
    if (first.empty() || first.back() != card) {
      ++cards;
      if (first.size() < kNamed) first.push_back(card);
    }
  }
};

struct CardReport {
  static constexpr size_t kShown = 20;
  ChangedCards cut;       // --truncate
  ChangedCards replaced;  // --lossy
  // What cut fields lost of the parts of their values, as problems are
  // said ("line 12: field line4 (property "ADR"): dropped: the country"):
  // the first ones, and how many in all.
  std::vector<std::string> left_out;
  int64_t left_out_count = 0;
};

class TextSource {
 public:
  virtual ~TextSource() = default;
  // Fills the front of `out`; 0 only at the end.
  virtual size_t Read(std::span<char> out) = 0;
};

class TextInput;
class Problems;
class CardAssembler;
class FormatReader;

// Reads cards one by one, each field checked and encoded. A card with a
// problem is still handed out, so that every problem of the input is found
// in one reading; once any is found, the cards are for counting only.
class CardReader {
 public:
  // Opening an encoding the system does not know is a CardTextError.
  CardReader(TextSource& source, ImportOptions options);
  ~CardReader();
  CardReader(const CardReader&) = delete;
  CardReader& operator=(const CardReader&) = delete;

  // The next card as a record padded with spaces; false after the last, or
  // after a fault that leaves nothing more to read.
  bool Next(std::span<char, kRecordLength> record);

  // The first problems ("line 3: field heading: ..."), and how many in all.
  const std::vector<std::string>& problems() const;
  int64_t problem_count() const;
  const CardReport& report() const { return report_; }

 private:
  ImportOptions options_;
  CardReport report_;
  std::unique_ptr<TextSource> recoded_;
  std::unique_ptr<TextInput> input_;
  std::unique_ptr<Problems> problems_;
  std::unique_ptr<CardAssembler> cards_;
  std::unique_ptr<FormatReader> format_;
  bool ended_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_CARD_TEXT_H_
