// Fuzzes the CSV, JSON and JSON Lines readers. The first byte picks the
// format, the options and how many bytes each read hands over; the rest is
// the text. Any text either gives cards or problems, and every card given
// without a problem comes back unchanged, but for its padding, through
// export and import.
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
#include "fuzz_source.h"
#include "store/card_store.h"

namespace quillbox::fuzz {

void FuzzText(uint8_t choice, std::string_view text) {
  ImportOptions options;
  options.format = choice & 1 ? TextFormat::kJson : TextFormat::kCsv;
  // Steps of 16 and up read UTF-16 or a semicolon dialect instead.
  if (choice & 0x80) {
    if (choice & 1) {
      options.encoding = "UTF-16LE";
    } else {
      options.delimiter = ';';
    }
  }
  options.truncate = (choice & 2) != 0;
  options.lossy = (choice & 4) != 0;
  if (choice & 8) {
    options.columns = ParseColumnMap("heading=name,code=c+\"d,e\",mark=m");
  }
  const size_t step = (choice >> 4) + 1;

  std::optional<std::vector<std::string>> read = ReadAll(text, step, options);
  if (!read) return;
  const std::vector<std::string>& cards = *read;
  for (const std::string& card : cards) Check(card.size() == kRecordLength);

  for (TextFormat format :
       {TextFormat::kCsv, TextFormat::kJson, TextFormat::kJsonLines}) {
    CardWriter writer(format);
    std::string out;
    writer.Begin(out);
    for (const std::string& card : cards) {
      writer.Card(Record(card.data(), kRecordLength), out);
    }
    writer.End(out);
    ImportOptions plain;
    plain.format = format;
    std::optional<std::vector<std::string>> again = ReadAll(out, step, plain);
    Check(again && again->size() == cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
      Check((*again)[i] == Unpadded(cards[i]));
    }
  }
}

}  // namespace quillbox::fuzz
