// Fuzzes the vCard reader. The first byte picks the options, the map and
// how many bytes each read hands over; the rest is the text. Any text gives
// cards or one CardTextError, and every card given comes back unchanged,
// but for its padding, through an export and an import with the same map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_text.h"
#include "commands/vcard_cards.h"
#include "fuzz_source.h"
#include "store/card_store.h"

namespace {

using quillbox::CardColumn;
using quillbox::CardTextError;
using quillbox::ImportOptions;
using quillbox::kCardColumns;
using quillbox::kMarkOffset;
using quillbox::kRecordLength;
using quillbox::VcardMap;

constexpr size_t kMostCards = 64;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> ReadAll(std::string_view text, size_t step,
                                 const ImportOptions& options,
                                 const std::optional<VcardMap>& map) {
  quillbox::fuzz::StepSource source(text, step);
  quillbox::VcardCardReader reader(source, options, map);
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
  options.truncate = (choice & 1) != 0;
  options.lossy = (choice & 2) != 0;
  std::optional<VcardMap> map;
  if (choice & 4) {
    map = quillbox::ParseVcardMap(
        "heading=N,line1=\"TEL;TYPE=cell\",line2=ADR,line3=ORG,line4=X-A,"
        "code=CATEGORIES");
  }
  const size_t step = (choice >> 3) + 1;

  std::vector<std::string> cards;
  try {
    cards = ReadAll(text, step, options, map);
  } catch (const CardTextError&) {
    return 0;
  }
  quillbox::VcardCardWriter writer(map);
  std::string out;
  for (const std::string& card : cards) {
    Check(card.size() == kRecordLength);
    writer.Card(quillbox::Record(card.data(), kRecordLength), out);
  }
  std::vector<std::string> again = ReadAll(out, step, ImportOptions(), map);
  Check(again.size() == cards.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    std::string expected = quillbox::fuzz::Unpadded(cards[i]);
    expected[kMarkOffset] = ' ';  // no contact's property
    Check(again[i] == expected);
  }
  return 0;
}
