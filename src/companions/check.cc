// quillbox check: the cards and their marks counted, a short last record
// and a file past the largest found, and work files left beside a linked
// card file named.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "companions/command_line.h"
#include "files/errors.h"
#include "files/paths.h"
#include "files/plain_file.h"
#include "store/card_store.h"

namespace quillbox {

int Check(Arguments&) {
  StopOnEndSignals();
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  const bool too_many = cards && PastTheLargest(cards->Size());
  int64_t count = 0, marked = 0, other_marks = 0;
  size_t short_bytes = 0;
  ReadCards(cards, [&](std::span<const char> records, int64_t, size_t stored) {
    short_bytes = stored;
    if (stored > 0) return;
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
  if (too_many) out.text += std::string(kPastTheLargest) + "\n";
  // Beside a linked card file, a copy that a killed pack, sort or import
  // never renamed in; nothing else may know it for ours.
  const ResolvedPath card =
      ResolveSystemPath(kCardFilePath, Operation::kOpenInput);
  if (std::optional<ResolvedPath> real = RealEntry(card.full())) {
    for (const std::string& name :
         UniqueWorkNames(real->directory, real->name)) {
      out.text +=
          "left-over work file: " + Printable(real->directory + "/" + name) +
          "\n";
    }
  }
  out.Finish();
  return short_bytes > 0 || too_many ? 1 : 0;
}

}  // namespace quillbox
