// Directories of whole files on POSIX calls.
#include "files/directory_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/errors.h"
#include "files/plain_file.h"

namespace quillbox {

// Makes directories, reads small files whole and removes files, throwing through Fail when the
// system refuses for a reason the caller cannot expect. Something already there or already gone is
// an ordinary answer, not a failure.
void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) {
    return;
  }
  // Kept because the stat below may overwrite errno, and the report needs mkdir's reason.
  const int error = errno;
  struct stat info;
  if (error == EEXIST && stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    Fail(Operation::kOpenOutput, ErrorCode::kPathFileAccessError, ENOTDIR,
         path);
  }
  Fail(Operation::kOpenOutput, ErrorFromErrno(error), error, path);
}

EntryBytes ReadEntry(const std::string& path) {
  EntryBytes entry;
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return entry;
    entry.kind = EntryBytes::kOther;
    if (errno == ELOOP) return entry;  // O_NOFOLLOW's answer for a link
    Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, path);
  }
  InputFile file = InputFile::Adopt(fd, path);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, path);
  }
  entry.kind = EntryBytes::kOther;
  if (S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) <= kMostEntryBytes) {
    // One byte more than its size: a file still being written is not ours.
    const auto size = static_cast<size_t>(info.st_size);
    entry.bytes.resize(size + 1);
    // If a file of 10 bytes yields 11, it has grown since fstat and stays kOther; 10 or fewer make
    // it kFile.
    entry.bytes.resize(file.Read(entry.bytes));
    if (entry.bytes.size() <= size) entry.kind = EntryBytes::kFile;
  }
  if (entry.kind != EntryBytes::kFile) entry.bytes.clear();
  return entry;
}

void RemoveFile(const std::string& path) {
  // A file that is already missing counts as removed.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    Fail(Operation::kDeleteFile, ErrorFromErrno(errno, true), errno, path);
  }
}

}  // namespace quillbox
