// One open record file: pread/pwrite at whole-record offsets, synced or
// write-behind writes, and the close that names a file made unnamed.
#include "files/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace quillbox {
namespace {

// Write-behind for files written from start to end.
constexpr size_t kWriteBehindBytes = 1 << 20;
constexpr int64_t kWritebackBytes = int64_t{8} << 20;

}  // namespace

ErrorCode TransferError(int error) {
  if (error == EBADF || error == EISDIR) return ErrorCode::kPathFileAccessError;
  return ErrorFromErrno(error);
}

void WriteAllAt(int fd, const char* data, size_t size, int64_t offset,
                Operation operation, const std::string& path) {
  while (size > 0) {
    ssize_t done = pwrite(fd, data, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail(operation, TransferError(errno), errno, path);
    }
    if (done == 0) Fail(operation, ErrorCode::kDiskFull, ENOSPC, path);
    data += done;
    size -= static_cast<size_t>(done);
    offset += done;
  }
}

void ReadAllAt(int fd, char* data, size_t size, int64_t offset,
               Operation operation, const std::string& path) {
  while (size > 0) {
    ssize_t done = pread(fd, data, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail(operation, TransferError(errno), errno, path);
    }
    if (done == 0) break;
    data += done;
    size -= static_cast<size_t>(done);
    offset += done;
  }
  std::memset(data, 0, size);
}

void RecordFiles::OpenFile::SyncOrFail(SyncKind kind,
                                       Operation operation) const {
  if (int error = Sync(fd, kind))
    Fail(operation, TransferError(error), error, path);
}

struct stat RecordFiles::OpenFile::Stat(Operation operation) const {
  struct stat info;
  if (fstat(fd, &info) != 0) Fail(operation, TransferError(errno), errno, path);
  return info;
}

void RecordFiles::OpenFile::Flush(Operation operation) {
  // Untouched when nothing waits: readers on several threads rely on it.
  if (pending.empty()) return;
  // Once handed over the bytes are the file's, whatever the outcome; the
  // buffer keeps its memory for the next run of appends.
  struct Clear {
    std::vector<char>& bytes;
    ~Clear() { bytes.clear(); }
  } clear{pending};
  WriteAllAt(fd, pending.data(), pending.size(), pending_start, operation,
             path);
  StartWriteback(pending_end());
}

void RecordFiles::OpenFile::StartWriteback(int64_t end) {
  if (mode != WriteMode::kBuffered || end - writeback_from < kWritebackBytes) {
    return;
  }
  sync_file_range(fd, writeback_from, end - writeback_from,
                  SYNC_FILE_RANGE_WRITE);
  writeback_from = end;
}

void RecordFiles::OpenFile::Refused(Operation operation) const {
  Fail(operation, ErrorFromErrno(refusal), refusal, path);
}

int64_t RecordFiles::OpenFile::Offset(int64_t n, int64_t count,
                                      Operation operation) const {
  if (n < 1) Fail(operation, ErrorCode::kBadRecordNumber, 0, path);
  int64_t limit = RecordFiles::kOffsetLimit / record_length;
  if (n - 1 > limit || count > limit - (n - 1)) {
    Fail(operation, ErrorCode::kBadRecordNumber, 0, path);
  }
  return (n - 1) * record_length;
}

void RecordFiles::OpenFile::Write(const char* data, size_t size, int64_t offset,
                                  Operation operation,
                                  const std::function<void()>& before_sync) {
  if (!writable) Refused(operation);
  append_offset = offset + static_cast<int64_t>(size);
  const int64_t end = offset + static_cast<int64_t>(size);
  if (mode == WriteMode::kSynced) {
    struct stat info;
    const bool lengthens = fstat(fd, &info) == 0 && end > info.st_size;
    try {
      WriteAllAt(fd, data, size, offset, operation, path);
      if (before_sync) before_sync();
      SyncOrFail(SyncKind::kData, operation);
    } catch (const FatalError&) {
      // A record that is not whole must not stay behind as a card.
      if (lengthens && ftruncate(fd, info.st_size) == 0) {
        Sync(fd, SyncKind::kData);
      }
      throw;
    }
    known_length = std::max(known_length, end);
    return;
  }
  known_length = std::max(known_length, end);
  unsynced = true;
  if (!pending.empty() && offset != pending_end()) Flush(operation);
  if (pending.empty()) pending_start = offset;
  // A write as big as the buffer goes straight out: copying it in first
  // would only delay it.
  if (pending.size() + size >= kWriteBehindBytes) {
    Flush(operation);
    pending_start = offset;
    if (size >= kWriteBehindBytes) {
      WriteAllAt(fd, data, size, offset, operation, path);
      StartWriteback(offset + static_cast<int64_t>(size));
      return;
    }
  }
  pending.insert(pending.end(), data, data + size);
}

std::optional<FatalError> RecordFiles::OpenFile::Close() {
  std::optional<FatalError> failure;
  try {
    // What a full disk refuses here is the write, not the close.
    Flush(Operation::kWriteRecord);
    if (unsynced) SyncOrFail(SyncKind::kAll, Operation::kSyncFile);
    if (unnamed) Link();
  } catch (const FatalError& error) {
    failure = error;
  }
  // close(2) must not be retried on Linux, even after EINTR.
  if (close(fd) != 0 && errno != EINTR && !failure) {
    failure = FatalError(ErrorFromErrno(errno), Operation::kCloseAllFiles,
                         errno, path);
  }
  fd = -1;
  CloseDirectory();
  return failure;
}

void RecordFiles::OpenFile::Link() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int result = linkat(AT_FDCWD, self.c_str(), directory_fd, entry.name.c_str(),
                      AT_SYMLINK_FOLLOW);
  if (result != 0 && errno == ENOENT) {
    // No /proc: the descriptor itself, where this user may.
    result = linkat(fd, "", directory_fd, entry.name.c_str(), AT_EMPTY_PATH);
  }
  if (result != 0)
    Fail(Operation::kLinkFile, TransferError(errno), errno, path);
  unnamed = false;
}

void RecordFiles::OpenFile::CloseDirectory() {
  if (directory_fd >= 0) close(directory_fd);
  directory_fd = -1;
}

}  // namespace quillbox
