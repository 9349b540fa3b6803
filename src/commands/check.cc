// quillbox check: the cards and their marks counted, and a short last
// record found.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "commands/command_line.h"
#include "files/plain_file.h"
#include "store/card_store.h"

namespace quillbox {

// Sums up the marks in one pass over the card file and prints the totals. A chunk with a stored
// length is the short last record: it is left out of the counts and turns the exit status to 1.
int Check(Arguments& args, const BrowserRun&) {
  if (!args.done()) args.Unexpected();
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  int64_t count = 0, marked = 0, other_marks = 0;
  size_t short_bytes = 0;
  ReadCards(cards, [&](std::span<const char> records, int64_t, size_t stored) {
    short_bytes = stored;
    if (stored > 0) return;
    // Starts at the first record's mark byte and steps by a whole record, so each turn lands on
    // the next card's mark.
    for (size_t at = kMarkOffset; at < records.size(); at += kRecordLength) {
      ++count;
      if (records[at] == 'X') ++marked;
      if (records[at] != 'X' && records[at] != ' ') ++other_marks;
    }
  });
  Output out(OutputFile::StandardOutput());
  out.text =
      "cards: " + std::to_string(count) +
      "\nmarked: " + std::to_string(marked) +
      "\nother marks (neither X nor blank): " + std::to_string(other_marks) +
      "\nshort last record: " +
      (short_bytes > 0 ? std::to_string(short_bytes) + " bytes"
                       : std::string("none")) +
      "\n";
  out.Finish();
  return short_bytes > 0 ? 1 : 0;
}

}  // namespace quillbox
