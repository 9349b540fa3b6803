// The work file: the card file's checks before a copy, the fresh copy made
// beside the card file with its mode and owner, and the rename that puts it
// in the card file's place. Only what it made itself is ever removed.
#include "commands/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

bool SameDirectory(const std::string& one, const std::string& other) {
  struct stat a, b;
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `directory` is the file `made`, and no other.
bool IsTheFile(const std::string& directory, const std::string& name,
               const FileEntry& made) {
  struct stat info;
  return lstat((directory + "/" + name).c_str(), &info) == 0 &&
         info.st_dev == made.device && info.st_ino == made.inode;
}

}  // namespace

int64_t CardsToCopy(RecordFiles& files) {
  files.RequireReadWrite(kCardFile, Operation::kOpenRecordFile);
  files.RequireUnchanged(kCardFile, Operation::kOpenRecordFile,
                         "nothing was changed");
  const std::string path = files.Entry(kCardFile).full();
  if (uint64_t links = files.LinkCount(kCardFile); links > 1) {
    // A copy renamed over one name would leave the others on the old cards.
    throw FatalError(ErrorCode::kPathFileAccessError,
                     Operation::kOpenRecordFile, 0, path,
                     "the card file has " + std::to_string(links) +
                         " hard links, which a new copy would part; make it "
                         "one file with one name first");
  }
  const int64_t records = files.FileLength(kCardFile) / kRecordLength;
  if (records > RecordFiles::kOffsetLimit / kRecordLength) {
    throw FatalError(ErrorCode::kBadRecordNumber, Operation::kFileLength, 0,
                     path);
  }
  return records;
}

WorkFile::WorkFile(RecordFiles& files, std::string_view path)
    : files_(files), card_(files.Entry(kCardFile)) {
  size_t cut = path.rfind('\\');
  name_ =
      std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  const std::string own_directory =
      ResolvePath(path, Operation::kOpenRecordFile).directory;
  if (SameDirectory(card_.directory, own_directory)) {
    // The card directory's own names: a file left there by a run whose
    // rename never happened holds nothing the card file lacks, so every
    // spelling of it goes first.
    for (const std::string& stale : MatchingEntries(card_.directory, name_)) {
      files_.DeleteEntry(card_.directory, stale);
    }
    files_.OpenRecordFileIn(card_.directory, name_, kWorkFile, kRecordLength,
                            WriteMode::kBuffered);
  } else {
    // Someone else's directory: nothing there is ours to empty.
    name_ = files_.OpenNewRecordFileIn(card_.directory, card_.name, kWorkFile,
                                       kRecordLength);
  }
  made_ = files_.Entry(kWorkFile);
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
  // Unnamed, or its name taken by someone else since: nothing of ours to
  // remove. The failure that brought us here is the one reported.
  if (IsTheFile(card_.directory, name_, made_)) {
    unlink((card_.directory + "/" + name_).c_str());
  }
}

void WorkFile::ReplaceCardFile() {
  files_.CloseAllFiles();
  try {
    ReplaceFile(card_, name_);
  } catch (const FatalError& error) {
    // Failing only to be made durable, the copy already is the card file.
    replaced_ = error.operation() == Operation::kSyncFile;
    throw;
  }
  replaced_ = true;
}

}  // namespace quillbox
