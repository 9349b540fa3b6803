// Owns the card file and the card being worked on: the 256-byte card record,
// opening the card file and binding its fields, the card count, the current
// position, the working card, and LoadCard and StoreCard between them.
#ifndef QUILLBOX_STORE_CARD_STORE_H_
#define QUILLBOX_STORE_CARD_STORE_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "files/record_file.h"

namespace quillbox {

inline constexpr int kRecordLength = 256;

// The most cards a card file holds (4 GiB): a record's byte offset fits 32
// bits.
inline constexpr int64_t kMostCards = RecordFiles::kOffsetLimit / kRecordLength;
static_assert(kMostCards == 16777216);
inline constexpr std::string_view kPastTheLargest =
    "past the largest card file: 16,777,216 cards";
// Whether a card file of `length` bytes holds more cards than that.
constexpr bool PastTheLargest(int64_t length) {
  return length > RecordFiles::kOffsetLimit;
}

inline constexpr int kCardFile = 1;
inline constexpr int kWorkFile = 2;  // the pack file or the sort work file
// The card directory's files, as the system names them.
inline constexpr std::string_view kCardFilePath = "\\Tessary\\Quillbox.fil";
inline constexpr std::string_view kPackFilePath = "\\Tessary\\tempfile.tmp";
inline constexpr std::string_view kSortWorkPath = "\\Tessary\\Quillbox.wrk";
inline constexpr std::string_view kImportWorkPath = "\\Tessary\\Quillbox.imp";

// The seven fields of a record buffer, in file order.
struct CardFields {
  Field heading, mark, code, line1, line2, line3, line4;
};

// The seven text values of the card on screen: copies, not views.
struct WorkingCard {
  std::string heading, mark, code, line1, line2, line3, line4;
  bool marked() const { return mark == "X"; }
};

// One field of the card: its name in the text forms, where it lies in the
// record, where the card screen shows it (the mark as "DEL", not as its
// text), its view in the record buffer and its value in the working card.
struct CardField {
  std::string_view name;
  int offset;
  int width;
  int row;
  int column;
  bool shown_as_text;
  Field CardFields::*view;
  std::string WorkingCard::*value;
};

// The card, in file order: the one description of its layout that the
// store, the screen, the editor and the text forms all read.
inline constexpr CardField kCardRecord[] = {
    {"heading", 0, 50, 9, 10, true, &CardFields::heading,
     &WorkingCard::heading},
    {"mark", 50, 1, 14, 20, false, &CardFields::mark, &WorkingCard::mark},
    {"code", 51, 5, 14, 10, true, &CardFields::code, &WorkingCard::code},
    {"line1", 56, 50, 10, 10, true, &CardFields::line1, &WorkingCard::line1},
    {"line2", 106, 50, 11, 10, true, &CardFields::line2, &WorkingCard::line2},
    {"line3", 156, 50, 12, 10, true, &CardFields::line3, &WorkingCard::line3},
    {"line4", 206, 50, 13, 10, true, &CardFields::line4, &WorkingCard::line4},
};
inline constexpr int kCardFieldCount = std::size(kCardRecord);

consteval const CardField& CardFieldNamed(std::string_view name) {
  for (const CardField& field : kCardRecord) {
    if (field.name == name) return field;
  }
  throw "no such card field";
}

consteval bool FieldsFillTheRecord() {
  int end = 0;
  for (const CardField& field : kCardRecord) {
    if (field.offset != end) return false;
    end += field.width;
  }
  return end == kRecordLength;
}
static_assert(FieldsFillTheRecord());

// The fields as the card screen shows them, top to bottom and left to right;
// the mark, shown as "DEL" beside the code, comes last.
consteval std::array<CardField, kCardFieldCount> InScreenOrder() {
  std::array<CardField, kCardFieldCount> fields{};
  std::copy(std::begin(kCardRecord), std::end(kCardRecord), fields.begin());
  std::sort(fields.begin(), fields.end(),
            [](const CardField& a, const CardField& b) {
              return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
  return fields;
}
inline constexpr std::array<CardField, kCardFieldCount> kScreenOrder =
    InScreenOrder();

inline constexpr int kHeadingOffset = CardFieldNamed("heading").offset;
inline constexpr int kHeadingWidth = CardFieldNamed("heading").width;
inline constexpr int kMarkOffset = CardFieldNamed("mark").offset;
inline constexpr int kCodeOffset = CardFieldNamed("code").offset;
inline constexpr int kCodeWidth = CardFieldNamed("code").width;
inline constexpr int kLine1Offset = CardFieldNamed("line1").offset;
inline constexpr int kLineWidth = CardFieldNamed("line1").width;

// Binds the card record's fields onto the buffer of file `number`.
CardFields MapCardFields(RecordFiles& files, int number);

// What a copy of the card file starts from: its whole records, and its
// entry as it stood then, which the copy may replace only while unchanged.
struct CopySource {
  int64_t records = 0;
  FileEntry entry;
};

// The card file as a copy begins. First refuses, before anything is
// written, a card file that may not be written (with the error that refused
// its read-write open), one that another program has replaced or cut, one
// with more than one name (a hard link), and one with more cards than a
// card file holds ("Bad record number").
CopySource CardsToCopy(RecordFiles& files);

class CardStore {
 public:
  explicit CardStore(RecordFiles& files) : files_(files) {}

  // Opens the card file as file 1 and binds its fields. A file with more
  // cards than a card file holds is refused: "Bad record number".
  void OpenCardFile();
  // Ends the run ("Bad record number") where the file holds all the cards
  // it can: before a card is added, not once it is typed.
  void RequireRoomForACard();
  // The card file's length over 256, fraction kept; asked afresh each time.
  double CardCount();

  // Double precision, so that every record the 32-bit offsets reach has a
  // position of its own.
  double position() const { return position_; }
  void set_position(double position) { position_ = position; }
  // The whole number nearest the position, halves to even; a position
  // beyond 32 bits gives the nearest 32-bit number, which names no record.
  int32_t RecordNumber() const;

  // Each of the three below first ends the run ("Path/File access error")
  // where another program has replaced, removed or cut the card file since
  // it was opened, before anything is read or written. StoreCard also ends
  // it where the record on disk is no longer the one last read or written
  // there (a card the program has not read must still lie past the end):
  // "changed by another program; card N was not stored".

  // Wraps the position into the file, reads that record and copies its
  // fields into the working card.
  void LoadCard();
  // Sets the position to record `number` and reads it without wrapping, so
  // that a short last record can be shown too.
  void LoadCardAt(int32_t number);
  // Writes the working card, left-justified, as the record of the position,
  // running `before_sync` between the write and its sync (the caller shows
  // its screen there).
  void StoreCard(const std::function<void()>& before_sync);

  WorkingCard& card() { return card_; }
  const CardFields& fields() const { return fields_; }
  RecordFiles& files() { return files_; }

 private:
  void CopyFieldsToCard();
  // The record the fields view, as last read or written.
  void KeepRecord();
  void RequireRecordAsKept(int32_t number);

  RecordFiles& files_;
  double position_ = 1;
  WorkingCard card_;
  CardFields fields_;
  // The last record read or written, and its number (0 for none).
  int32_t kept_number_ = 0;
  std::string kept_record_;
};

}  // namespace quillbox

#endif  // QUILLBOX_STORE_CARD_STORE_H_
