// The work file: the fresh copy opened beside the original with its mode and
// owner, and the rename that puts it in the original's place. Only what it
// made itself is ever removed.
#include "files/work_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/descriptor_io.h"
#include "files/errors.h"
#include "files/paths.h"

namespace quillbox {
namespace {

// The errors that tell the user something of their own; any other refusal
// is the rename failing.
ErrorCode RenameError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case ENAMETOOLONG:
      return ErrorFromErrno(error);
    default:
      return ErrorCode::kPathFileAccessError;
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Fails, before anything changes, unless `name` in `dir` is the file
// `replaced` as it was read.
void RequireAsRead(int dir, const std::string& name,
                   const FileEntry& replaced) {
  struct stat info;
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      replaced.StillHolds(info)) {
    return;
  }
  Fail(Operation::kReplaceFile, ErrorCode::kPathFileAccessError, 0,
       replaced.full(),
       "changed by another program; its new copy was not put in its place");
}

// Swaps the copy with `replaced` in one step, and takes the old file away
// once it is known to be the one that was read. False, with nothing
// changed, where the file system has no exchange.
bool Exchange(int dir, const FileEntry& replaced, const std::string& copy) {
  constexpr Operation kOp = Operation::kReplaceFile;
  const char* name = replaced.name.c_str();
  if (renameat2(dir, copy.c_str(), dir, name, RENAME_EXCHANGE) != 0) {
    int error = errno;
    // A file system without the exchange answers EINVAL for that flag
    // alone: the plain rename that follows, which has no such flag, tells it
    // apart from any other cause, and fails in its own words.
    if (error == EINVAL || error == ENOSYS) return false;
    Fail(kOp, RenameError(error), error, replaced.full());
  }
  // An editor's save between the look and the exchange now stands at the
  // copy's name: it goes back, and the copy with it.
  try {
    RequireAsRead(dir, copy, replaced);
  } catch (const FatalError&) {
    if (renameat2(dir, copy.c_str(), dir, name, RENAME_EXCHANGE) != 0) {
      int error = errno;
      Fail(kOp, ErrorCode::kPathFileAccessError, error, replaced.full(),
           "changed by another program while its new copy was put in its "
           "place; that program's file is now " +
               replaced.directory + "/" + copy);
    }
    throw;
  }
  // The old cards are no one's now. Left behind, they would hold nothing
  // the new file lacks, and the next run removes them.
  unlinkat(dir, copy.c_str(), 0);
  return true;
}

}  // namespace

void ReplaceFile(const FileEntry& replaced, const std::string& copy) {
  constexpr Operation kOp = Operation::kReplaceFile;
  const std::string& dir_path = replaced.directory;
  Descriptor dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int error = errno;
    Fail(kOp, RenameError(error), error, dir_path);
  }
  RequireAsRead(dir.get(), replaced.name, replaced);
  if (!Exchange(dir.get(), replaced, copy)) {
    // The last look comes as close to the rename as it can.
    RequireAsRead(dir.get(), replaced.name, replaced);
    if (renameat(dir.get(), copy.c_str(), dir.get(), replaced.name.c_str()) !=
        0) {
      int error = errno;
      Fail(kOp, RenameError(error), error, replaced.full());
    }
  }
  // The rename has happened: what fails now is making it durable.
  if (int error = Sync(dir.get(), SyncKind::kAll)) {
    Fail(Operation::kSyncFile, ErrorFromErrno(error), error, dir_path);
  }
}

WorkFile::WorkFile(RecordFiles& files, int original, const FileEntry& as_read,
                   int copy, int record_length, std::string_view path)
    : files_(files),
      original_number_(original),
      copy_(copy),
      original_(as_read) {
  size_t cut = path.rfind('\\');
  name_ =
      std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  const std::string own_directory =
      ResolvePath(path, Operation::kOpenRecordFile).directory;
  if (SameFile(original_.directory, own_directory)) {
    // A file left there by a run whose rename never happened holds nothing
    // the original lacks, so every spelling of it goes first.
    for (const std::string& stale :
         MatchingEntries(original_.directory, name_)) {
      if (stale != name_) files_.DeleteEntry(original_.directory, stale);
    }
    files_.OpenWorkFileIn(original_.directory, name_, copy_, record_length);
  } else {
    // Someone else's directory: nothing there is ours to empty.
    name_ = files_.OpenNewRecordFileIn(original_.directory, original_.name,
                                       copy_, record_length);
  }
  made_ = files_.Entry(copy_);
  try {
    files_.CopyModeAndOwner(original, copy_);
  } catch (...) {
    Remove();
    throw;
  }
}

WorkFile::~WorkFile() {
  if (!replaced_) Remove();
}

void WorkFile::Remove() {
  files_.Discard(copy_);
  // Unnamed, or its name taken by someone else since: nothing of ours to
  // remove. The failure that brought us here is the one reported.
  const std::string full = original_.directory + "/" + name_;
  struct stat info;
  if (lstat(full.c_str(), &info) == 0 && info.st_dev == made_.device &&
      info.st_ino == made_.inode) {
    unlink(full.c_str());
  }
}

void WorkFile::ReplaceOriginal() {
  // The old file's blocks are freed once the new one is in use.
  files_.KeepOpen(original_number_);
  files_.CloseAllFiles();
  try {
    ReplaceFile(original_, name_);
  } catch (const FatalError& error) {
    if (error.operation() != Operation::kSyncFile) throw;
    // Failing only to be made durable, the copy already is the original:
    // retried, the same change would be made twice.
    replaced_ = true;
    Fail(Operation::kSyncFile, error.code(), error.system_error(),
         original_.full(),
         "replaced by its new copy, but the directory could not be synced: " +
             std::string(std::strerror(error.system_error())));
  }
  replaced_ = true;
}

}  // namespace quillbox
