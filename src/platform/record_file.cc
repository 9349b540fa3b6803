// Record files on POSIX descriptors: pread/pwrite at whole-record offsets,
// synced or write-behind writes, and the errno of each call mapped onto the
// error table.
#include "platform/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/paths.h"

namespace quillbox {
namespace {

// Keeps a table of numbered open files, each with a one-record buffer that fields view by offset.
// A record goes out from that buffer through WriteRecord, or straight from the caller's memory
// through AppendRecords; both meet in OpenFile::Write, which either writes and syncs at once or
// gathers adjoining bytes in a pending run. Reads send that run out first, so they see what was
// written before them. Failures found here are thrown as FatalError, while closing collects the
// failure first so that the descriptor is still released.
constexpr int kMaxRecordLength = 32767;
// Write-behind for files written from start to end.
constexpr size_t kWriteBehindBytes = 1 << 20;
// Byte offsets stay within 32 bits, as they always have for these files.
constexpr int64_t kOffsetLimit = int64_t{1} << 32;

[[noreturn]] void Fail(ErrorCode code, Operation operation,
                       std::string path = {}, int error = 0) {
  throw FatalError(code, operation, error, std::move(path));
}

[[noreturn]] void FailErrno(int error, Operation operation,
                            const std::string& path) {
  // A descriptor that refuses the transfer is a refused read or write.
  if (error == EBADF || error == EISDIR) {
    Fail(ErrorCode::kPathFileAccessError, operation, path, error);
  }
  Fail(ErrorFromErrno(error), operation, path, error);
}

// pwrite may take only part of the data, so pointer, size and offset all move by what was taken:
// of 100 bytes at offset 0 with 60 accepted, the next call gets 40 at offset 60. A failure can
// therefore leave the first part in the file.
void WriteAll(int fd, const char* data, size_t size, int64_t offset,
              Operation operation, const std::string& path) {
  while (size > 0) {
    ssize_t done = pwrite(fd, data, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, operation, path);
    }
    // No progress and no errno: looping on would never end, so it counts as a full disk.
    if (done == 0) Fail(ErrorCode::kDiskFull, operation, path, ENOSPC);
    data += done;
    size -= static_cast<size_t>(done);
    offset += done;
  }
}

// Reads what the file has and fills the rest with NUL.
void ReadAll(int fd, char* data, size_t size, int64_t offset,
             Operation operation, const std::string& path) {
  while (size > 0) {
    ssize_t done = pread(fd, data, size, offset);
    if (done < 0) {
      if (errno == EINTR) continue;
      FailErrno(errno, operation, path);
    }
    // The end of the file is no error: the record may lie partly or wholly past it.
    if (done == 0) break;
    data += done;
    size -= static_cast<size_t>(done);
    offset += done;
  }
  // What is left of size is the missing part: a 128-byte record with 50 bytes in the file gets 78
  // NULs, a complete one none.
  std::memset(data, 0, size);
}

void Sync(int fd, bool data_only, Operation operation,
          const std::string& path) {
  int result;
  do {
    // fdatasync skips metadata not needed to read the data back, such as timestamps, and so suits
    // the sync after each record.
    result = data_only ? fdatasync(fd) : fsync(fd);
  } while (result != 0 && errno == EINTR);
  // Devices and pipes cannot be synced; there is nothing to make durable.
  if (result != 0 && errno != EINVAL && errno != EROFS) {
    FailErrno(errno, operation, path);
  }
}

}  // namespace

// The state of one open file. It has no destructor that closes fd, so whoever drops one must call
// Close, or close the descriptor by hand while the file is not yet in the table.
struct RecordFiles::OpenFile {
  int fd = -1;
  std::string path;  // the real one, for the cause of a failure
  // Why the mode was weaker than reading and writing: the refusal of the
  // mode that is missing.
  int refusal = 0;
  int record_length = 0;
  std::vector<char> buffer;
  // Marks this opening rather than the file number. A Field keeps the value it was mapped under,
  // so once the number is closed and reused, old fields no longer match.
  uint64_t binding = 0;
  WriteMode mode = WriteMode::kSynced;
  bool readable = false;
  bool writable = false;
  // Device and inode identify the file itself, so DeleteFile recognises it even under another path
  // or a hard link.
  dev_t device = 0;
  ino_t inode = 0;
  // Write-behind: bytes not yet written, which belong at `pending_start`.
  std::vector<char> pending;
  int64_t pending_start = 0;
  // Where AppendRecords goes on: after the last record written.
  int64_t append_offset = 0;
  // Raised by write-behind writes only; it tells Close that a final fsync is owed.
  bool unsynced = false;

  int64_t pending_end() const {
    return pending_start + static_cast<int64_t>(pending.size());
  }

  void Flush(Operation operation) {
    if (pending.empty()) return;
    // Once handed over the bytes are the file's, whatever the outcome; the
    // buffer keeps its memory for the next run of appends.
    struct Clear {
      std::vector<char>& bytes;
      // This also runs when WriteAll throws, so Close does not send the failed run a second time.
      ~Clear() { bytes.clear(); }
    } clear{pending};
    WriteAll(fd, pending.data(), pending.size(), pending_start, operation,
             path);
  }

  // The byte offset of record n, checked against the 32-bit limit.
  int64_t Offset(int64_t n, int64_t count, Operation operation) const {
    if (n < 1) Fail(ErrorCode::kBadRecordNumber, operation, path);
    // The limit counts whole records: with 128-byte records it is 4294967296 / 128 = 33554432,
    // which is also the last record number accepted.
    int64_t limit = kOffsetLimit / record_length;
    // Compared by subtraction, and before the multiplication below, so that a huge n or count
    // cannot overflow.
    if (n - 1 > limit || count > limit - (n - 1)) {
      Fail(ErrorCode::kBadRecordNumber, operation, path);
    }
    return (n - 1) * record_length;
  }

  void Write(const char* data, size_t size, int64_t offset,
             Operation operation) {
    if (!writable) {
      Fail(ErrorCode::kPathFileAccessError, operation, path, refusal);
    }
    append_offset = offset + static_cast<int64_t>(size);
    if (mode == WriteMode::kSynced) {
      WriteAll(fd, data, size, offset, operation, path);
      Sync(fd, /*data_only=*/true, operation, path);
      return;
    }
    unsynced = true;
    // The pending run has to be contiguous. With bytes 0 to 255 pending, a write at 256 extends
    // the run, while one at 1024, or back at 0, sends it out first; that also keeps overlapping
    // writes in order.
    if (!pending.empty() && offset != pending_end()) Flush(operation);
    if (pending.empty()) pending_start = offset;
    // With 1000000 bytes pending and 100000 more to come, the sum passes 1048576, so the old run
    // goes out and the new bytes start the next one.
    if (pending.size() + size > kWriteBehindBytes) {
      Flush(operation);
      pending_start = offset;
      // A block this large gains nothing from being copied into the buffer. The run before it has
      // just been flushed, so the order holds.
      if (size >= kWriteBehindBytes) {
        WriteAll(fd, data, size, offset, operation, path);
        return;
      }
    }
    pending.insert(pending.end(), data, data + size);
  }

  // Flushes, syncs and closes; the descriptor is gone whatever happens.
  std::optional<FatalError> Close() {
    std::optional<FatalError> failure;
    // The failure is caught here so that it cannot skip the close below.
    try {
      Flush(Operation::kCloseAllFiles);
      if (unsynced) {
        Sync(fd, /*data_only=*/false, Operation::kCloseAllFiles, path);
      }
    } catch (const FatalError& error) {
      failure = error;
    }
    // close(2) must not be retried on Linux, even after EINTR.
    if (close(fd) != 0 && errno != EINTR && !failure) {
      int error = errno;
      failure = FatalError(ErrorFromErrno(error), Operation::kCloseAllFiles,
                           error, path);
    }
    fd = -1;
    return failure;
  }
};

// The view looks straight into the file's buffer, so a later ReadRecord shows through it, and it
// must not be used once the file is closed. An unmapped field, or one from an earlier opening,
// gives an empty view.
std::string_view Field::text() const {
  if (files_ == nullptr || number_ < 1 || number_ > RecordFiles::kMaxFiles) {
    return {};
  }
  const auto& file = files_->files_[number_ - 1];
  if (!file || file->binding != binding_) return {};
  return std::string_view(file->buffer.data() + offset_, width_);
}

RecordFiles::RecordFiles() = default;

RecordFiles::~RecordFiles() {
  for (auto& file : files_) {
    // The returned failure is dropped, as a destructor should not throw. Call CloseAllFiles first
    // to learn of a failed last write.
    if (file) file->Close();
  }
}

// The shared check for the methods that need an open file. The reference holds until the file is
// closed.
RecordFiles::OpenFile& RecordFiles::Get(int number, Operation operation) const {
  ErrorCode not_open = operation == Operation::kMapFields
                           ? ErrorCode::kBadFileMode
                           : ErrorCode::kBadFileNameOrNumber;
  if (number < 1 || number > kMaxFiles || !files_[number - 1]) {
    Fail(not_open, operation);
  }
  return *files_[number - 1];
}

bool RecordFiles::IsOpen(int number) const {
  return number >= 1 && number <= kMaxFiles && files_[number - 1] != nullptr;
}

// The table entry is set last, so a failure on the way leaves the number free.
void RecordFiles::OpenRecordFile(std::string_view path, int number,
                                 int record_length, WriteMode mode) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  if (number < 1 || number > kMaxFiles) {
    Fail(ErrorCode::kBadFileNameOrNumber, kOp);
  }
  if (files_[number - 1]) Fail(ErrorCode::kFileAlreadyOpen, kOp);
  if (record_length < 1 || record_length > kMaxRecordLength) {
    Fail(ErrorCode::kIllegalFunctionCall, kOp);
  }
  ResolvedPath resolved = ResolvePath(path, kOp);
  std::string full = resolved.full();

  auto file = std::make_unique<OpenFile>();
  file->path = full;
  file->fd = open(full.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  file->readable = file->writable = true;
  if (file->fd < 0) {
    int first_error = errno;
    // Only a refusal makes a weaker mode worth trying.
    if (first_error != EACCES && first_error != EPERM && first_error != EROFS &&
        first_error != ETXTBSY) {
      FailErrno(first_error, kOp, full);
    }
    file->refusal = first_error;
    file->readable = false;
    // Write-only is tried before read-only, and neither creates the file. The flags set along the
    // way record which access was obtained, so later calls can refuse the other with the saved
    // errno.
    file->fd = open(full.c_str(), O_WRONLY | O_CLOEXEC);
    if (file->fd < 0) {
      file->readable = true;
      file->writable = false;
      file->fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    }
    // Reports why full access was refused, not why the weaker modes failed.
    if (file->fd < 0) FailErrno(first_error, kOp, full);
  }

  struct stat info;
  // errno is saved at once because the close below may change it.
  int stat_error = fstat(file->fd, &info) != 0 ? errno : 0;
  // A directory can be opened read-only, so the type has to be checked here.
  if (stat_error != 0 || S_ISDIR(info.st_mode)) {
    close(file->fd);
    Fail(ErrorCode::kPathFileAccessError, kOp, full,
         stat_error != 0 ? stat_error : EISDIR);
  }
  file->device = info.st_dev;
  file->inode = info.st_ino;
  file->record_length = record_length;
  file->buffer.assign(static_cast<size_t>(record_length), '\0');
  file->binding = next_binding_++;
  file->mode = mode;

  if (!resolved.exists) {
    // The new entry must outlast a crash as the records written to it do.
    try {
      SyncDirectory(resolved.directory, kOp);
    } catch (...) {
      // The file is not in the table yet, so nothing else would close the descriptor.
      close(file->fd);
      throw;
    }
  }
  files_[number - 1] = std::move(file);
}

// Lays the fields end to end from the start of the buffer: widths 2 and 8 get offsets 0 and 2.
// Each call starts again at 0, so several layouts can cover the same bytes. The widths may leave
// part of the record unmapped.
std::vector<Field> RecordFiles::MapFields(int number,
                                          std::initializer_list<int> widths) {
  constexpr Operation kOp = Operation::kMapFields;
  OpenFile& file = Get(number, kOp);
  std::vector<Field> fields;
  int offset = 0;
  for (int width : widths) {
    if (width < 0) Fail(ErrorCode::kIllegalFunctionCall, kOp);
    // The offset never exceeds the record length, so the subtraction stays at zero or above, and
    // adding the width first could overflow.
    if (width > file.record_length - offset) {
      Fail(ErrorCode::kFieldOverflow, kOp, file.path);
    }
    Field field;
    field.files_ = this;
    field.number_ = number;
    field.offset_ = offset;
    field.width_ = width;
    field.binding_ = file.binding;
    fields.push_back(field);
    offset += width;
  }
  return fields;
}

void RecordFiles::LeftJustify(std::string_view text, const Field& field) {
  // A field whose file has closed is no longer a view: there is nothing to
  // store into.
  if (field.files_ != this || !IsOpen(field.number_)) return;
  OpenFile& file = *files_[field.number_ - 1];
  if (file.binding != field.binding_) return;
  char* start = file.buffer.data() + field.offset_;
  // Longer text is cut and shorter text padded: "AB" in a field of width 5 becomes "AB" and three
  // blanks.
  size_t copied = std::min(text.size(), static_cast<size_t>(field.width_));
  std::memcpy(start, text.data(), copied);
  std::memset(start + copied, ' ', field.width_ - copied);
}

void RecordFiles::ReadRecord(int number, int64_t n) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  int64_t offset = file.Offset(n, 1, kOp);
  if (!file.readable) {
    Fail(ErrorCode::kPathFileAccessError, kOp, file.path, file.refusal);
  }
  // Pending bytes exist only in memory, and pread would miss them.
  file.Flush(kOp);
  // The record lands in the shared buffer, so the mapped fields show it at once.
  ReadAll(file.fd, file.buffer.data(), file.buffer.size(), offset, kOp,
          file.path);
}

void RecordFiles::WriteRecord(int number, int64_t n) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& file = Get(number, kOp);
  int64_t offset = file.Offset(n, 1, kOp);
  file.Write(file.buffer.data(), file.buffer.size(), offset, kOp);
}

int64_t RecordFiles::FileLength(int number) {
  constexpr Operation kOp = Operation::kFileLength;
  OpenFile& file = Get(number, kOp);
  struct stat info;
  if (fstat(file.fd, &info) != 0) FailErrno(errno, kOp, file.path);
  int64_t length = info.st_size;
  // The pending run may reach past the size on disk: 1024 bytes on disk and 256 pending at 1024
  // give 1280. It may also lie inside the file, hence the larger of the two.
  if (!file.pending.empty()) length = std::max(length, file.pending_end());
  return length;
}

void RecordFiles::CloseAllFiles() {
  std::optional<FatalError> failure;
  for (auto& file : files_) {
    if (!file) continue;
    std::optional<FatalError> closing = file->Close();
    // Only the first failure is kept, and it is thrown after the loop, so the remaining files
    // still get closed and their numbers freed.
    if (closing && !failure) failure = closing;
    file.reset();
  }
  if (failure) throw *failure;
}

void RecordFiles::DeleteFile(std::string_view path) {
  constexpr Operation kOp = Operation::kDeleteFile;
  std::optional<ResolvedPath> resolved;
  std::string full;
  try {
    resolved = ResolvePath(path, kOp);
    full = resolved->full();
  } catch (const FatalError& error) {
    // A missing directory is a missing file to the one deleting it.
    if (error.code() != ErrorCode::kPathNotFound) throw;
    // resolved stays empty here, so the check below reports the file as not found under this path.
    full = error.path();
  }
  if (!resolved || !resolved->exists) {
    Fail(ErrorCode::kFileNotFound, kOp, full, ENOENT);
  }

  struct stat info;
  // A failed stat is passed over, since unlink then reports the cause.
  if (stat(full.c_str(), &info) == 0) {
    for (const auto& file : files_) {
      if (file && file->device == info.st_dev && file->inode == info.st_ino) {
        Fail(ErrorCode::kFileAlreadyOpen, kOp, full);
      }
    }
  }
  if (unlink(full.c_str()) != 0) {
    int error = errno;
    if (error == EISDIR || error == EBUSY) {
      Fail(ErrorCode::kPathFileAccessError, kOp, full, error);
    }
    Fail(ErrorFromErrno(error, /*deleting=*/true), kOp, full, error);
  }
  SyncDirectory(resolved->directory, kOp);
}

void RecordFiles::ReadRecords(int number, int64_t first, std::span<char> out) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  // Only whole records are taken: with 128-byte records a span of 256 bytes is read, one of 200
  // refused.
  if (out.size() % file.record_length != 0) {
    Fail(ErrorCode::kIllegalFunctionCall, kOp);
  }
  int64_t count = static_cast<int64_t>(out.size() / file.record_length);
  int64_t offset = file.Offset(first, count, kOp);
  if (!file.readable) {
    Fail(ErrorCode::kPathFileAccessError, kOp, file.path, file.refusal);
  }
  file.Flush(kOp);
  // Goes straight to the caller's memory; the record buffer and its fields keep their contents.
  ReadAll(file.fd, out.data(), out.size(), offset, kOp, file.path);
}

void RecordFiles::AppendRecords(int number, std::span<const char> records) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& file = Get(number, kOp);
  if (records.size() % file.record_length != 0) {
    Fail(ErrorCode::kIllegalFunctionCall, kOp);
  }
  if (records.empty()) return;
  int64_t count = static_cast<int64_t>(records.size() / file.record_length);
  // Goes on after the latest write, WriteRecord's included, not at the end of the file: with
  // 128-byte records an append_offset of 384 gives record 4. A newly opened file starts at record
  // 1.
  int64_t n = file.append_offset / file.record_length + 1;
  int64_t offset = file.Offset(n, count, kOp);
  file.Write(records.data(), records.size(), offset, kOp);
}

// The span is the live buffer that the fields view, valid until the file is closed.
std::span<char> RecordFiles::Buffer(int number) {
  return Get(number, Operation::kReadRecord).buffer;
}

int RecordFiles::record_length(int number) {
  return Get(number, Operation::kReadRecord).record_length;
}

}  // namespace quillbox
