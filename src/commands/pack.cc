// Pack: copies the cards not marked "X" into the pack file and renames it
// over the card file.
#include <cstdint>

#include "commands/file_commands.h"
#include "files/record_copy.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_store.h"

namespace quillbox {

After PackCards(Console& /*console*/, CardStore& store) {
  RecordFiles& files = store.files();
  // A short record at the end is no card and is left behind.
  const CopySource source = CardsToCopy(files);
  WorkFile pack_file(files, kCardFile, source.entry, kWorkFile, kRecordLength,
                     kPackFilePath);
  CopyRecords(files, kCardFile, kWorkFile, kRecordLength, source.records,
              [](const char* record) { return record[kMarkOffset] == 'X'; });

  // Flushed and synced before the rename, which replaces the card file in one
  // step: a whole card file exists at every moment, so no delete comes first.
  pack_file.ReplaceOriginal();
  return After::BrowsingStart();
}

}  // namespace quillbox
