// Directories of whole files on POSIX calls.
#include "files/directory_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/descriptor_io.h"
#include "files/errors.h"

namespace quillbox {

void MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) {
    return;
  }
  const int error = errno;
  struct stat info;
  if (error == EEXIST && stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    Fail(Operation::kOpenOutput, ErrorCode::kPathFileAccessError, ENOTDIR,
         path);
  }
  Fail(Operation::kOpenOutput, ErrorFromErrno(error), error, path);
}

namespace {

// The whole regular file on `fd`, of `size` bytes when it was looked at;
// false where it is longer now (still being written: not ours).
bool ReadWhole(int fd, size_t size, const std::string& path,
               std::string& bytes) {
  bytes.resize(size + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t done = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (done < 0 && errno == EINTR && !InterruptStops()) continue;
    if (done < 0) {
      const int error = errno;
      close(fd);
      Fail(Operation::kReadInput, ErrorFromErrno(error), error, path);
    }
    if (done == 0) break;
    filled += static_cast<size_t>(done);
  }
  bytes.resize(filled);
  return filled <= size;
}

}  // namespace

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
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    Fail(Operation::kOpenInput, ErrorFromErrno(error), error, path);
  }
  entry.kind = EntryBytes::kOther;
  if (S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) <= kMostEntryBytes &&
      ReadWhole(fd, static_cast<size_t>(info.st_size), path, entry.bytes)) {
    entry.kind = EntryBytes::kFile;
  }
  close(fd);
  if (entry.kind != EntryBytes::kFile) entry.bytes.clear();
  return entry;
}

void RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    Fail(Operation::kDeleteFile, ErrorFromErrno(errno, true), errno, path);
  }
}

}  // namespace quillbox
