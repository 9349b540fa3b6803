// Owns the card file and the card being worked on: the 256-byte card record,
// opening the card file and binding its fields, the card count, the current
// position, the working card, and LoadCard and StoreCard between them.
#ifndef QUILLBOX_STORE_CARD_STORE_H_
#define QUILLBOX_STORE_CARD_STORE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_file.h"

namespace quillbox {

inline constexpr int kRecordLength = 256;
inline constexpr int kHeadingWidth = 50;
inline constexpr int kMarkWidth = 1;
inline constexpr int kCodeWidth = 5;
inline constexpr int kLineWidth = 50;
// Where each field starts in a record.
inline constexpr int kHeadingOffset = 0;
inline constexpr int kMarkOffset = 50;
inline constexpr int kCodeOffset = 51;
inline constexpr int kLine1Offset = 56;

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
// Binds the card record's fields onto the buffer of file `number`.
CardFields MapCardFields(RecordFiles& files, int number);

// The seven text values of the card on screen: copies, not views.
struct WorkingCard {
  std::string heading, mark, code, line1, line2, line3, line4;
  bool marked() const { return mark == "X"; }
};

// One field of the card record: its width, its view in the record buffer and
// its value in the working card.
struct CardField {
  int width;
  Field CardFields::*view;
  std::string WorkingCard::*value;
};
// The seven in file order: the one list that loading, storing and clearing a
// card go through.
inline constexpr CardField kCardRecord[] = {
    {kHeadingWidth, &CardFields::heading, &WorkingCard::heading},
    {kMarkWidth, &CardFields::mark, &WorkingCard::mark},
    {kCodeWidth, &CardFields::code, &WorkingCard::code},
    {kLineWidth, &CardFields::line1, &WorkingCard::line1},
    {kLineWidth, &CardFields::line2, &WorkingCard::line2},
    {kLineWidth, &CardFields::line3, &WorkingCard::line3},
    {kLineWidth, &CardFields::line4, &WorkingCard::line4},
};

// The whole records of the card file that a copy will hold. First refuses,
// before anything is written, a card file that may not be written (with the
// error that refused its read-write open) and one with records past the
// 32-bit offsets ("Bad record number").
int64_t CardsToCopy(RecordFiles& files);

class CardStore {
 public:
  explicit CardStore(RecordFiles& files) : files_(files) {}

  // Opens the card file as file 1 and binds its fields.
  void OpenCardFile();
  // The card file's length over 256, fraction kept; asked afresh each time.
  double CardCount();

  // Double precision, so that every record the 32-bit offsets reach has a
  // position of its own.
  double position() const { return position_; }
  void set_position(double position) { position_ = position; }
  // The whole number nearest the position, halves to even; a position
  // beyond 32 bits gives the nearest 32-bit number, which names no record.
  int32_t RecordNumber() const;

  // Wraps the position into the file, reads that record and copies its
  // fields into the working card.
  void LoadCard();
  // Sets the position to record `number` and reads it without wrapping, so
  // that a short last record can be shown too.
  void LoadCardAt(int32_t number);
  // Writes the working card, left-justified, as the record of the position.
  void StoreCard();

  WorkingCard& card() { return card_; }
  const CardFields& fields() const { return fields_; }
  RecordFiles& files() { return files_; }

 private:
  void CopyFieldsToCard();

  RecordFiles& files_;
  double position_ = 1;
  WorkingCard card_;
  CardFields fields_;
};

}  // namespace quillbox

#endif  // QUILLBOX_STORE_CARD_STORE_H_
