/*
 * Builds fixed-width card records in memory: Cards calls its card function for 1 to count and
 * joins the results, by default through NumberedCard and MakeRecord.
 */
#include "support/cards.h"

#include "formats/card_text.h"
#include "store/card_store.h"

namespace quillbox::testing {

std::vector<std::string> EveryByteCards(int count) {
  std::vector<std::string> cards;
  int next = 1;
  for (int n = 0; n < count; ++n) {
    std::string record(kRecordLength, ' ');
    for (int i = 0; i < kRecordLength; ++i) {
      record[i] = static_cast<char>(next);
      // Steps 254, 255, 1, so a zero byte never appears, and the cycle carries on into the next
      // card.
      next = next % 255 + 1;
    }
    for (const CardColumn& column : kCardColumns) {
      char& last = record[column.offset + column.width - 1];
      // A column that happens to end on byte 32 would look padded, so that byte becomes '~'.
      if (last == ' ') last = '~';
    }
    cards.push_back(record);
  }
  return cards;
}

std::string MakeRecord(std::string_view heading, std::string_view mark,
                       std::string_view code, std::string_view line1,
                       std::string_view line2, std::string_view line3,
                       std::string_view line4) {
  std::string record;
  auto put = [&record](std::string_view text, size_t width) {
    // Longer text is cut and shorter text padded, so later fields keep their offsets; the widths
    // add up to 256.
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    record += field;
  };
  put(heading, 50);
  put(mark, 1);
  put(code, 5);
  put(line1, 50);
  put(line2, 50);
  put(line3, 50);
  put(line4, 50);
  return record;
}

std::string NumberedCard(int n) { return MakeRecord(std::to_string(n)); }

std::string Cards(int count, std::string (*card)(int n)) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += card(n);
  return bytes;
}

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace quillbox::testing
