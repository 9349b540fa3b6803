// The card file and the working card.
#include "store/card_store.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace quillbox {

CardFields MapCardFields(RecordFiles& files, int number) {
  // The widths go in by table order, so that views[i] belongs to kCardRecord[i]. They are written
  // out singly while the loop covers the whole table: a field added there needs its width here.
  std::vector<Field> views = files.MapFields(
      number, {kCardRecord[0].width, kCardRecord[1].width, kCardRecord[2].width,
               kCardRecord[3].width, kCardRecord[4].width, kCardRecord[5].width,
               kCardRecord[6].width});
  CardFields fields;
  for (size_t i = 0; i < std::size(kCardRecord); ++i) {
    fields.*kCardRecord[i].view = views[i];
  }
  return fields;
}

void CardStore::OpenCardFile() {
  files_.OpenRecordFile(kCardFilePath, kCardFile, kRecordLength);
  fields_ = MapCardFields(files_, kCardFile);
  if (PastTheLargest(files_.FileLength(kCardFile))) {
    Fail(Operation::kOpenRecordFile, ErrorCode::kBadRecordNumber, 0,
         files_.Entry(kCardFile).full(), kPastTheLargest);
  }
}

void CardStore::RequireRoomForACard() {
  // A short last record counts as a whole one, since AddCard steps over it: 9.5 cards round up to
  // 10, and the new card would be number 11.
  if (std::ceil(CardCount()) < kMostCards) return;
  Fail(Operation::kWriteRecord, ErrorCode::kBadRecordNumber, 0,
       files_.Entry(kCardFile).full(),
       "a new card would be " + std::string(kPastTheLargest));
}

double CardStore::CardCount() {
  // Divided as a double to keep the fraction: two and a half records count as 2.5.
  return static_cast<double>(files_.FileLength(kCardFile)) / kRecordLength;
}

int32_t CardStore::RecordNumber() const {
  double nearest = std::nearbyint(position_);
  // Negated so that a NaN ends here too. Both limits are tested before the cast, as converting a
  // double outside the range of int32_t is undefined.
  if (!(nearest >= INT32_MIN)) return INT32_MIN;
  if (nearest > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(nearest);
}

void CardStore::LoadCard() {
  files_.RequireUnchanged(
      kCardFile, Operation::kReadRecord,
      "card " + std::to_string(RecordNumber()) + " was not read");
  double count = CardCount();
  // The position wraps round: with 12 cards, 13 becomes 1 and 0 becomes 12. In an empty file
  // position 1 is past the count of 0 and is set to 1 again, so record 1 is read.
  if (position_ > count) position_ = 1;
  if (position_ < 1) position_ = count;
  // A file of at most half a card has no record to wrap back to.
  if (RecordNumber() < 1) position_ = 1;
  files_.ReadRecord(kCardFile, RecordNumber());
  CopyFieldsToCard();
  KeepRecord();
}

void CardStore::LoadCardAt(int32_t number) {
  files_.RequireUnchanged(kCardFile, Operation::kReadRecord,
                          "card " + std::to_string(number) + " was not read");
  position_ = number;
  files_.ReadRecord(kCardFile, number);
  CopyFieldsToCard();
  KeepRecord();
}

void CardStore::CopyFieldsToCard() {
  for (const CardField& f : kCardRecord)
    card_.*f.value = (fields_.*f.view).text();
}

void CardStore::StoreCard(const std::function<void()>& before_sync) {
  for (const CardField& f : kCardRecord) {
    files_.LeftJustify(card_.*f.value, fields_.*f.view);
  }
  // A store into a file that is no longer the card file would be lost
  // without a word.
  files_.RequireUnchanged(
      kCardFile, Operation::kWriteRecord,
      "card " + std::to_string(RecordNumber()) + " was not stored");
  RequireRecordAsKept(RecordNumber());
  files_.WriteRecord(kCardFile, RecordNumber(), before_sync);
  // The bytes just written become the kept ones, so that storing the same card again is not taken
  // for another program's change.
  KeepRecord();
}

void CardStore::KeepRecord() {
  kept_number_ = RecordNumber();
  kept_record_.clear();
  // RequireRecordAsKept compares this string with the raw record, so kCardRecord must cover all
  // kRecordLength bytes in file order, without gaps.
  for (const CardField& f : kCardRecord)
    kept_record_ += (fields_.*f.view).text();
}

void CardStore::RequireRecordAsKept(int32_t number) {
  // An in-place rewrite (cp over the file, rsync --inplace) keeps the inode
  // and the length: only the bytes tell that another program's card is
  // there now.
  bool same;
  // The card last loaded or stored must still have its kept bytes. Any other number is taken for a
  // new card, whose place must not be filled yet: card 13 needs a file of at most 12 records.
  // Widening to 64 bits before multiplying keeps a high number from overflowing.
  if (number == kept_number_) {
    std::string on_disk(kRecordLength, '\0');
    files_.ReadRecords(kCardFile, number, on_disk);
    same = on_disk == kept_record_;
  } else {
    same =
        files_.FileLength(kCardFile) <= (int64_t{number} - 1) * kRecordLength;
  }
  if (same) return;
  Fail(Operation::kWriteRecord, ErrorCode::kPathFileAccessError, 0,
       files_.Entry(kCardFile).full(),
       "changed by another program; card " + std::to_string(number) +
           " was not stored");
}

CopySource CardsToCopy(RecordFiles& files) {
  files.RequireReadWrite(kCardFile, Operation::kOpenRecordFile);
  files.RequireUnchanged(kCardFile, Operation::kOpenRecordFile,
                         "nothing was changed");
  CopySource source{0, files.Entry(kCardFile)};
  const std::string path = source.entry.full();
  if (uint64_t links = files.LinkCount(kCardFile); links > 1) {
    // A copy renamed over one name would leave the others on the old cards.
    Fail(Operation::kOpenRecordFile, ErrorCode::kPathFileAccessError, 0, path,
         "the card file has " + std::to_string(links) +
             " hard links, which a new copy would part; make it one file "
             "with one name first");
  }
  source.records = source.entry.size / kRecordLength;
  // The limit OpenCardFile sets, tested here on the size in the entry that the caller gets back.
  if (PastTheLargest(source.entry.size)) {
    Fail(Operation::kFileLength, ErrorCode::kBadRecordNumber, 0, path,
         kPastTheLargest);
  }
  return source;
}

}  // namespace quillbox
