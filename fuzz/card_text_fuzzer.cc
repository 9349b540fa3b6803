// Fuzzes the CSV and JSON readers. The first byte picks the format, the
// options and how many bytes each read hands over; the rest is the text.
// Any text either gives cards or a CardTextError, and every card given
// comes back unchanged, but for its padding, through export and import.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_text.h"
#include "fuzz_source.h"
#include "store/card_store.h"

namespace {

using quillbox::CardColumn;
using quillbox::CardReader;
using quillbox::CardTextError;
using quillbox::CardWriter;
using quillbox::ImportOptions;
using quillbox::kCardColumns;
using quillbox::kRecordLength;
using quillbox::TextFormat;

constexpr size_t kMostCards = 64;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> ReadAll(std::string_view text, size_t step,
                                 const ImportOptions& options) {
  quillbox::fuzz::StepSource source(text, step);
  CardReader reader(source, options);
  std::vector<std::string> cards;
  std::string record(kRecordLength, '\0');
  while (cards.size() < kMostCards &&
         reader.Next(
             std::span<char, kRecordLength>(record.data(), kRecordLength))) {
    cards.push_back(record);
  }
  return cards;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  ImportOptions options;
  options.format = choice & 1 ? TextFormat::kJson : TextFormat::kCsv;
  options.truncate = (choice & 2) != 0;
  options.lossy = (choice & 4) != 0;
  if (choice & 8) {
    options.columns = quillbox::ParseColumnMap("heading=name,code=c,mark=m");
  }
  const size_t step = (choice >> 4) + 1;

  std::vector<std::string> cards;
  try {
    cards = ReadAll(text, step, options);
  } catch (const CardTextError&) {
    return 0;
  }
  for (const std::string& card : cards) Check(card.size() == kRecordLength);

  for (TextFormat format : {TextFormat::kCsv, TextFormat::kJson}) {
    CardWriter writer(format);
    std::string out;
    writer.Begin(out);
    for (const std::string& card : cards) {
      writer.Card(quillbox::Record(card.data(), kRecordLength), out);
    }
    writer.End(out);
    ImportOptions plain;
    plain.format = format;
    std::vector<std::string> again = ReadAll(out, step, plain);
    Check(again.size() == cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
      Check(again[i] == quillbox::fuzz::Unpadded(cards[i]));
    }
  }
  return 0;
}
