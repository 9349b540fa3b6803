// Pack: copies the cards not marked "X" into the pack file and renames it
// over the card file.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commands/file_commands.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/record_file.h"
#include "platform/system.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

constexpr std::string_view kPackFilePath = "\\Tessary\\tempfile.tmp";
constexpr std::string_view kReplaceCommand =
    "Rename \\Tessary\\TempFile.tmp Quillbox.Fil";
// Records read per pass: memory stays flat however long the file is.
constexpr int64_t kChunkRecords = 4096;

// A pack file left by a pack whose rename never happened holds nothing that
// the card file lacks, and it must not lend its tail to the new card file.
// Every spelling of it goes, so that the open cannot land on another one.
void RemoveStalePackFiles(RecordFiles& files) {
  while (ResolvePath(kPackFilePath, Operation::kDeleteFile).exists) {
    files.DeleteFile(kPackFilePath);
  }
}

}  // namespace

void PackCards(Console& console, CardStore& store) {
  RecordFiles& files = store.files();
  RemoveStalePackFiles(files);
  files.OpenRecordFile(kPackFilePath, kWorkFile, kRecordLength,
                       WriteMode::kBuffered);

  // A short record at the end is no card and is left behind.
  const int64_t whole_records = files.FileLength(kCardFile) / kRecordLength;
  std::vector<char> chunk(kChunkRecords * kRecordLength);
  for (int64_t first = 1; first <= whole_records; first += kChunkRecords) {
    const int64_t count = std::min(kChunkRecords, whole_records - first + 1);
    std::span<char> records(chunk.data(), count * kRecordLength);
    files.ReadRecords(kCardFile, first, records);
    // Close up the kept records at the front of the chunk.
    char* kept_end = chunk.data();
    for (const char* record = records.data();
         record != records.data() + records.size(); record += kRecordLength) {
      if (record[kMarkOffset] == 'X') continue;
      if (kept_end != record) std::copy_n(record, kRecordLength, kept_end);
      kept_end += kRecordLength;
    }
    files.AppendRecords(kWorkFile,
                        std::span<const char>(chunk.data(), kept_end));
  }

  // Flushed and synced before the rename, which replaces the card file in one
  // step: a whole card file exists at every moment, so no delete comes first.
  files.CloseAllFiles();
  RunCommand(console, kReplaceCommand);
}

}  // namespace quillbox
