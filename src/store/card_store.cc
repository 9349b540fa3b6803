// The card file and the working card.
#include "store/card_store.h"

#include <cmath>
#include <cstdint>

namespace quillbox {

CardFields MapCardFields(RecordFiles& files, int number) {
  std::vector<Field> f =
      files.MapFields(number, {kHeadingWidth, kMarkWidth, kCodeWidth,
                               kLineWidth, kLineWidth, kLineWidth, kLineWidth});
  return CardFields{f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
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
  position_ = static_cast<float>(number);
  files_.ReadRecord(kCardFile, number);
  CopyFieldsToCard();
}

void CardStore::CopyFieldsToCard() {
  card_.mark = fields_.mark.text();
  card_.code = fields_.code.text();
  card_.heading = fields_.heading.text();
  card_.line1 = fields_.line1.text();
  card_.line2 = fields_.line2.text();
  card_.line3 = fields_.line3.text();
  card_.line4 = fields_.line4.text();
}

void CardStore::StoreCard() {
  files_.LeftJustify(card_.mark, fields_.mark);
  files_.LeftJustify(card_.code, fields_.code);
  files_.LeftJustify(card_.heading, fields_.heading);
  files_.LeftJustify(card_.line1, fields_.line1);
  files_.LeftJustify(card_.line2, fields_.line2);
  files_.LeftJustify(card_.line3, fields_.line3);
  files_.LeftJustify(card_.line4, fields_.line4);
  files_.WriteRecord(kCardFile, RecordNumber());
}

}  // namespace quillbox
