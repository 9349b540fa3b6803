// quillbox --card N: the browser, starting at card N.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "companions/command_line.h"
#include "files/plain_file.h"
#include "store/card_store.h"

namespace quillbox {

// N from 1 to the number of cards, a short last record counting as one.
int StartAtCard(Arguments& args, const BrowserRun& run_browser) {
  if (args.done()) throw UsageError{"needs a card number"};
  const std::string_view number = args.Take();
  if (!args.done()) args.Unexpected();
  int64_t cards = 0;
  if (std::optional<InputFile> file =
          InputFile::OpenSystemPath(kCardFilePath)) {
    cards = (file->Size() + kRecordLength - 1) / kRecordLength;
  }
  int64_t n = 0;
  bool valid = !number.empty() && number.size() <= 10;
  for (char c : number) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) n = n * 10 + (c - '0');
  }
  if (cards == 0) {
    throw UsageError{"'" + std::string(number) +
                     "': the card file holds no cards"};
  }
  if (!valid || n < 1 || n > cards) {
    throw UsageError{"'" + std::string(number) + "' is not a card from 1 to " +
                     std::to_string(cards)};
  }
  return run_browser(static_cast<int>(n));
}

}  // namespace quillbox
