// The work file: stale copies removed, the fresh one opened beside the
// original with its mode and owner, and the rename that puts it in the
// original's place.
#include "files/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

void ReplaceFile(const FileEntry& replaced, const std::string& copy) {
  constexpr Operation kOp = Operation::kReplaceFile;
  const std::string& dir_path = replaced.directory;
  Descriptor dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int error = errno;
    Fail(kOp, RenameError(error), error, dir_path);
  }
  struct stat info;
  if (fstatat(dir.get(), replaced.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      info.st_dev != replaced.device || info.st_ino != replaced.inode) {
    Fail(kOp, ErrorCode::kPathFileAccessError, 0, replaced.full(),
         "the file changed while it was being copied");
  }
  if (renameat(dir.get(), copy.c_str(), dir.get(), replaced.name.c_str()) !=
      0) {
    int error = errno;
    Fail(kOp, RenameError(error), error, replaced.full());
  }
  if (int error = Sync(dir.get(), SyncKind::kAll)) {
    Fail(kOp, ErrorFromErrno(error), error, dir_path);
  }
}

WorkFile::WorkFile(RecordFiles& files, int original, int copy,
                   int record_length, std::string_view path)
    : files_(files),
      original_number_(original),
      copy_(copy),
      original_(files.Entry(original)) {
  size_t cut = path.rfind('\\');
  name_ =
      std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
  for (const std::string& stale : MatchingEntries(original_.directory, name_)) {
    files_.DeleteEntry(original_.directory, stale);
  }
  files_.OpenRecordFileIn(original_.directory, name_, copy_, record_length,
                          WriteMode::kBuffered);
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
  // The failure that brought us here is the one reported.
  unlink((original_.directory + "/" + name_).c_str());
}

void WorkFile::ReplaceOriginal() {
  // The old file's blocks are freed once the new one is in use.
  files_.KeepOpen(original_number_);
  files_.CloseAllFiles();
  ReplaceFile(original_, name_);
  replaced_ = true;
}

}  // namespace quillbox
