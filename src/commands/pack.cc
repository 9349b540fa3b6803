// Pack: copies the cards not marked "X" into the pack file and renames it
// over the card file.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commands/file_commands.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

// Read in small pieces, which stay in the processor's cache, and write in
// big ones, which go straight to the file; both keep memory flat however
// long the file is.
constexpr int64_t kReadRecords = 256;
constexpr size_t kWriteBytes = size_t{4} << 20;

}  // namespace

After PackCards(Console& /*console*/, CardStore& store) {
  RecordFiles& files = store.files();
  // A short record at the end is no card and is left behind.
  const int64_t whole_records = CardsToCopy(files);
  WorkFile pack_file(files, kCardFile, kWorkFile, kRecordLength, kPackFilePath);

  std::vector<char> chunk(kReadRecords * kRecordLength);
  std::vector<char> kept;
  kept.reserve(kWriteBytes + chunk.size());
  for (int64_t first = 1; first <= whole_records; first += kReadRecords) {
    const int64_t count = std::min(kReadRecords, whole_records - first + 1);
    files.ReadRecords(kCardFile, first,
                      std::span<char>(chunk.data(), count * kRecordLength));
    for (const char* record = chunk.data();
         record != chunk.data() + count * kRecordLength;
         record += kRecordLength) {
      if (record[kMarkOffset] != 'X') {
        kept.insert(kept.end(), record, record + kRecordLength);
      }
    }
    if (kept.size() >= kWriteBytes) {
      files.AppendRecords(kWorkFile, kept);
      kept.clear();
    }
  }
  files.AppendRecords(kWorkFile, kept);

  // Flushed and synced before the rename, which replaces the card file in one
  // step: a whole card file exists at every moment, so no delete comes first.
  pack_file.ReplaceOriginal();
  return After::BrowsingStart();
}

}  // namespace quillbox
