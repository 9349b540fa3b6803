// The work file: the card file's checks before a copy, stale copies
// removed, the fresh one opened beside the card file with its mode and
// owner, and the rename that puts it in the card file's place.
#include "commands/work_file.h"

#include <unistd.h>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "store/card_store.h"

namespace quillbox {

int64_t CardsToCopy(RecordFiles& files) {
  files.RequireReadWrite(kCardFile, Operation::kOpenRecordFile);
  const int64_t records = files.FileLength(kCardFile) / kRecordLength;
  if (records > RecordFiles::kOffsetLimit / kRecordLength) {
    throw FatalError(ErrorCode::kBadRecordNumber, Operation::kFileLength, 0,
                     files.Entry(kCardFile).full());
  }
  return records;
}

WorkFile::WorkFile(RecordFiles& files, std::string_view path)
    : files_(files), card_(files.Entry(kCardFile)) {
  size_t cut = path.rfind('\\');
  name_ =
      std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  for (const std::string& stale : MatchingEntries(card_.directory, name_)) {
    files_.DeleteEntry(card_.directory, stale);
  }
  files_.OpenRecordFileIn(card_.directory, name_, kWorkFile, kRecordLength,
                          WriteMode::kBuffered);
  try {
    files_.CopyModeAndOwner(kCardFile, kWorkFile);
  } catch (...) {
    Remove();
    throw;
  }
}

WorkFile::~WorkFile() {
  if (!replaced_) Remove();
}

void WorkFile::Remove() {
  files_.Discard(kWorkFile);
  // The failure that brought us here is the one reported.
  unlink((card_.directory + "/" + name_).c_str());
}

void WorkFile::ReplaceCardFile() {
  // The old file's blocks are freed once the new one is in use.
  files_.KeepOpen(kCardFile);
  files_.CloseAllFiles();
  ReplaceFile(card_, name_);
  replaced_ = true;
}

}  // namespace quillbox
