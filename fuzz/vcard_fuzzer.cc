// Fuzzes the vCard reader. The first byte picks the options, the map and
// how many bytes each read hands over; the rest is the text. Any text gives
// cards or problems, and every card given comes back unchanged, but for
// its padding and its mark, through an export and an import with the same
// map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"
#include "formats/vcard_cards.h"
#include "fuzz_source.h"
#include "store/card_store.h"

namespace quillbox::fuzz {

void FuzzText(uint8_t choice, std::string_view text) {
  ImportOptions options;
  options.format = TextFormat::kVcard;
  options.truncate = (choice & 1) != 0;
  options.lossy = (choice & 2) != 0;
  constexpr std::string_view kMap =
      "heading=N,line1=\"TEL;TYPE=cell\",line2=ADR,line3=ORG,line4=X-A,"
      "code=CATEGORIES";
  std::optional<VcardMap> map;
  if (choice & 4) {
    map = ParseVcardMap(kMap);
    options.columns = ParseColumnMap(kMap);
  }
  const size_t step = (choice >> 3) + 1;

  const std::optional<std::vector<std::string>> cards =
      ReadAll(text, step, options);
  if (!cards) return;
  VcardCardWriter writer(map);
  std::string out;
  for (const std::string& card : *cards) {
    Check(card.size() == kRecordLength);
    writer.Card(Record(card.data(), kRecordLength), out);
  }
  ImportOptions plain;
  plain.format = TextFormat::kVcard;
  plain.columns = options.columns;
  const std::optional<std::vector<std::string>> again =
      ReadAll(out, step, plain);
  Check(again && again->size() == cards->size());
  for (size_t i = 0; i < cards->size(); ++i) {
    std::string expected = Unpadded((*cards)[i]);
    expected[kMarkOffset] = ' ';  // no contact's property
    Check((*again)[i] == expected);
  }
}

}  // namespace quillbox::fuzz
