// The card file and the working card.
#include "store/card_store.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace quillbox {

CardFields MapCardFields(RecordFiles& files, int number) {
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
}

double CardStore::CardCount() {
  return static_cast<double>(files_.FileLength(kCardFile)) / kRecordLength;
}

int32_t CardStore::RecordNumber() const {
  double nearest = std::nearbyint(position_);
  if (!(nearest >= INT32_MIN)) return INT32_MIN;
  if (nearest > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(nearest);
}

void CardStore::LoadCard() {
  double count = CardCount();
  if (position_ > count) position_ = 1;
  if (position_ < 1) position_ = count;
  // A file of at most half a card has no record to wrap back to.
  if (RecordNumber() < 1) position_ = 1;
  files_.ReadRecord(kCardFile, RecordNumber());
  CopyFieldsToCard();
}

void CardStore::LoadCardAt(int32_t number) {
  position_ = number;
  files_.ReadRecord(kCardFile, number);
  CopyFieldsToCard();
}

void CardStore::CopyFieldsToCard() {
  for (const CardField& f : kCardRecord)
    card_.*f.value = (fields_.*f.view).text();
}

void CardStore::StoreCard() {
  for (const CardField& f : kCardRecord) {
    files_.LeftJustify(card_.*f.value, fields_.*f.view);
  }
  files_.WriteRecord(kCardFile, RecordNumber());
}

int64_t CardsToCopy(RecordFiles& files) {
  files.RequireReadWrite(kCardFile, Operation::kOpenRecordFile);
  const int64_t records = files.FileLength(kCardFile) / kRecordLength;
  if (records > RecordFiles::kOffsetLimit / kRecordLength) {
    Fail(Operation::kFileLength, ErrorCode::kBadRecordNumber, 0,
         files.Entry(kCardFile).full());
  }
  return records;
}

}  // namespace quillbox
