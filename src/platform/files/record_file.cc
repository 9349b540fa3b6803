// Record files on POSIX descriptors: pread/pwrite at whole-record offsets,
// synced or write-behind writes, and the errno of each call mapped onto the
// error table.
#include "files/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "files/descriptor_io.h"
#include "files/paths.h"
#include "files/record_view.h"

namespace quillbox {
namespace {

constexpr int kMaxRecordLength = 32767;
// Write-behind for files written from start to end.
constexpr size_t kWriteBehindBytes = 1 << 20;
constexpr int64_t kWritebackBytes = int64_t{8} << 20;

// A descriptor that refuses the transfer is a refused read or write.
ErrorCode TransferError(int error) {
  if (error == EBADF || error == EISDIR) return ErrorCode::kPathFileAccessError;
  return ErrorFromErrno(error);
}

// A FIFO, a device or a directory where a record file should be.
[[noreturn]] void NotARegularFile(const struct stat& info,
                                  const std::string& path) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  if (S_ISDIR(info.st_mode)) {
    Fail(kOp, ErrorCode::kPathFileAccessError, EISDIR, path);
  }
  Fail(kOp, ErrorCode::kPathFileAccessError, 0, path, "not a regular file");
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

// Reads what the file has and fills the rest with NUL.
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

// A file system or kernel that will not copy between these files in the
// kernel; the same bytes then go through a buffer.
bool KernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL ||
         error == EOPNOTSUPP || error == ENOTSUP || error == EBADF ||
         error == ETXTBSY || error == EPERM;
}

void SyncOrFail(int fd, SyncKind kind, Operation operation,
                const std::string& path) {
  if (int error = Sync(fd, kind))
    Fail(operation, TransferError(error), error, path);
}

}  // namespace

struct RecordFiles::OpenFile {
  int fd = -1;
  int record_length = 0;
  std::vector<char> buffer;
  uint64_t binding = 0;
  WriteMode mode = WriteMode::kSynced;
  bool readable = false;
  bool writable = false;
  int refusal = 0;  // the errno that refused reading and writing, if any
  FileEntry entry;
  std::string path;  // as opened, for the errors
  // The directory that holds the entry, to ask whether the name still leads
  // to this file; -1 for a file that has no name of its own yet.
  int directory_fd = -1;
  // Made unnamed: it takes entry.name when it is closed complete.
  bool unnamed = false;
  // The length the program last left the file at: shorter than that, it
  // was cut by someone else.
  int64_t known_length = 0;
  // Write-behind: bytes not yet written, which belong at `pending_start`.
  std::vector<char> pending;
  int64_t pending_start = 0;
  // Where AppendRecords goes on: after the last record written.
  int64_t append_offset = 0;
  bool unsynced = false;
  // copy_file_range refused writing it once: it would again.
  bool no_kernel_copy = false;
  // Where the write-out that StartWriteback asks for goes on.
  int64_t writeback_from = 0;

  const std::function<void()>* before_sync = nullptr;  // the files' hook

  void SyncOrFail(SyncKind kind, Operation operation) const {
    // Only the card file's stores: a copy may be closed on a thread of the
    // sort's, which must not touch the screen.
    if (mode == WriteMode::kSynced && *before_sync) (*before_sync)();
    ::quillbox::SyncOrFail(fd, kind, operation, path);
  }

  int64_t pending_end() const {
    return pending_start + static_cast<int64_t>(pending.size());
  }

  void Flush(Operation operation) {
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

  // Asks the system to start writing out what a buffered file holds, a few
  // megabytes at a time, so that the sync at its close finds most of it on
  // disk already. A hint: whatever fails here, that sync reports.
  void StartWriteback(int64_t end) {
    if (mode != WriteMode::kBuffered ||
        end - writeback_from < kWritebackBytes) {
      return;
    }
    sync_file_range(fd, writeback_from, end - writeback_from,
                    SYNC_FILE_RANGE_WRITE);
    writeback_from = end;
  }

  [[noreturn]] void Refused(Operation operation) const {
    Fail(operation, ErrorFromErrno(refusal), refusal, path);
  }

  // The byte offset of record n, checked against the 32-bit limit.
  int64_t Offset(int64_t n, int64_t count, Operation operation) const {
    if (n < 1) Fail(operation, ErrorCode::kBadRecordNumber, 0, path);
    int64_t limit = RecordFiles::kOffsetLimit / record_length;
    if (n - 1 > limit || count > limit - (n - 1)) {
      Fail(operation, ErrorCode::kBadRecordNumber, 0, path);
    }
    return (n - 1) * record_length;
  }

  void Write(const char* data, size_t size, int64_t offset,
             Operation operation) {
    if (!writable) Refused(operation);
    append_offset = offset + static_cast<int64_t>(size);
    const int64_t end = offset + static_cast<int64_t>(size);
    if (mode == WriteMode::kSynced) {
      struct stat info;
      const bool lengthens = fstat(fd, &info) == 0 && end > info.st_size;
      try {
        WriteAllAt(fd, data, size, offset, operation, path);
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
    if (pending.size() + size > kWriteBehindBytes) {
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

  // Flushes, syncs and closes; the descriptor is gone whatever happens.
  std::optional<FatalError> Close() {
    std::optional<FatalError> failure;
    try {
      // What a full disk refuses here is the write, not the close.
      Flush(Operation::kWriteRecord);
      if (unsynced) {
        SyncOrFail(SyncKind::kAll, Operation::kSyncFile);
      }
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

  // Gives the unnamed file its name. An existing file of that name is
  // never taken over: linkat does not replace.
  void Link() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int result = linkat(AT_FDCWD, self.c_str(), directory_fd,
                        entry.name.c_str(), AT_SYMLINK_FOLLOW);
    if (result != 0 && errno == ENOENT) {
      // No /proc: the descriptor itself, where this user may.
      result = linkat(fd, "", directory_fd, entry.name.c_str(), AT_EMPTY_PATH);
    }
    if (result != 0)
      Fail(Operation::kLinkFile, TransferError(errno), errno, path);
    unnamed = false;
  }

  void CloseDirectory() {
    if (directory_fd >= 0) close(directory_fd);
    directory_fd = -1;
  }
};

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
    if (file) file->Close();
  }
  ReleaseKept();
  AwaitReleased();
}

const RecordFiles::OpenFile& RecordFiles::Get(int number,
                                              Operation operation) const {
  ErrorCode not_open = operation == Operation::kMapFields
                           ? ErrorCode::kBadFileMode
                           : ErrorCode::kBadFileNameOrNumber;
  if (number < 1 || number > kMaxFiles || !files_[number - 1]) {
    Fail(operation, not_open);
  }
  return *files_[number - 1];
}

RecordFiles::OpenFile& RecordFiles::Get(int number, Operation operation) {
  std::as_const(*this).Get(number, operation);  // throws unless open
  return *files_[number - 1];
}

bool RecordFiles::IsOpen(int number) const {
  return number >= 1 && number <= kMaxFiles && files_[number - 1] != nullptr;
}

void RecordFiles::OpenRecordFile(std::string_view path, int number,
                                 int record_length, WriteMode mode) {
  ResolvedPath resolved = ResolvePath(path, Operation::kOpenRecordFile);
  OpenRecordFileIn(resolved.directory, resolved.name, number, record_length,
                   mode);
}

void RecordFiles::CheckOpening(int number, int record_length) const {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  if (number < 1 || number > kMaxFiles) {
    Fail(kOp, ErrorCode::kBadFileNameOrNumber);
  }
  if (files_[number - 1]) Fail(kOp, ErrorCode::kFileAlreadyOpen);
  if (record_length < 1 || record_length > kMaxRecordLength) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
}

void RecordFiles::OpenRecordFileIn(const std::string& directory,
                                   const std::string& name, int number,
                                   int record_length, WriteMode mode) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  CheckOpening(number, record_length);
  const std::string full = directory + "/" + name;

  // A FIFO or a device is refused before it is opened, so that nothing
  // waits on it; what the name holds at the open is checked again.
  struct stat info;
  bool existed = stat(full.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) NotARegularFile(info, full);
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  auto file = std::make_unique<OpenFile>();
  file->path = full;
  // O_CREAT only when missing: some systems refuse it on another user's
  // file in a shared directory even where the file may be written.
  file->fd = open(full.c_str(),
                  O_RDWR | (existed ? 0 : O_CREAT | O_EXCL) | kFlags, 0666);
  if (file->fd < 0 && !existed && errno == EEXIST) {
    existed = true;  // made by someone else since
    file->fd = open(full.c_str(), O_RDWR | kFlags);
  }
  file->readable = file->writable = true;
  if (file->fd < 0) {
    int first_error = errno;
    // Only a refusal makes a weaker mode worth trying.
    if (first_error != EACCES && first_error != EPERM && first_error != EROFS &&
        first_error != ETXTBSY) {
      Fail(kOp, TransferError(first_error), first_error, full);
    }
    file->refusal = first_error;
    file->readable = false;
    file->fd = open(full.c_str(), O_WRONLY | kFlags);
    if (file->fd < 0) {
      file->readable = true;
      file->writable = false;
      file->fd = open(full.c_str(), O_RDONLY | kFlags);
    }
    if (file->fd < 0) Fail(kOp, TransferError(first_error), first_error, full);
  }
  // Closes the descriptor unless the file is taken into the table, and
  // removes what was made here for nothing.
  struct Guard {
    std::unique_ptr<OpenFile>& file;
    const std::string& full;
    bool created;
    ~Guard() {
      if (!file) return;
      close(file->fd);
      file->CloseDirectory();
      if (created) unlink(full.c_str());
    }
  } guard{file, full, !existed};

  if (fstat(file->fd, &info) != 0) Fail(kOp, TransferError(errno), errno, full);
  if (!S_ISREG(info.st_mode)) NotARegularFile(info, full);
  fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);

  file->entry.directory = directory;
  file->entry.name = name;
  struct stat link;
  if (lstat(full.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // The copy that replaces a linked file goes beside the file itself.
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(full.c_str(), nullptr), &std::free);
    if (!real) Fail(kOp, TransferError(errno), errno, full);
    std::string target = real.get();
    size_t slash = target.rfind('/');
    file->entry.directory = slash == 0 ? "/" : target.substr(0, slash);
    file->entry.name = target.substr(slash + 1);
  }
  Adopt(*file, info, record_length, mode);

  // The new entry must outlast a crash as the records written to it do.
  if (!existed && mode == WriteMode::kSynced) {
    SyncDirectory(directory, Operation::kSyncFile);
  }
  files_[number - 1] = std::move(file);
}

std::string RecordFiles::OpenNewRecordFileIn(const std::string& directory,
                                             std::string_view stem, int number,
                                             int record_length,
                                             WriteMode mode) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  CheckOpening(number, record_length);
  auto file = std::make_unique<OpenFile>();
  file->readable = file->writable = true;
  file->entry.directory = directory;
  file->path = directory;
  // Unnamed, it is gone with the process, however that ends; it takes its
  // name only once it is complete.
  file->fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  file->entry.name = UniqueWorkName(stem);
  file->unnamed = file->fd >= 0;
  if (file->fd < 0) {
    int error = errno;
    // Only a file system that cannot make unnamed files sends us on.
    if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
      Fail(kOp, TransferError(error), error, directory);
    }
    for (int attempt = 0; file->fd < 0; ++attempt) {
      if (attempt > 0) file->entry.name = UniqueWorkName(stem);
      file->path = file->entry.full();
      file->fd = open(file->path.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (file->fd < 0 && (errno != EEXIST || attempt == 100)) {
        Fail(kOp, TransferError(errno), errno, file->path);
      }
    }
  }
  struct Guard {
    std::unique_ptr<OpenFile>& file;
    ~Guard() {
      if (!file) return;
      close(file->fd);
      file->CloseDirectory();
      if (!file->unnamed) unlink(file->path.c_str());
    }
  } guard{file};
  struct stat info;
  if (fstat(file->fd, &info) != 0)
    Fail(kOp, TransferError(errno), errno, file->path);
  Adopt(*file, info, record_length, mode);
  file->path = file->entry.full();
  std::string name = file->entry.name;
  files_[number - 1] = std::move(file);
  return name;
}

void RecordFiles::Adopt(OpenFile& file, const struct stat& info,
                        int record_length, WriteMode mode) {
  file.directory_fd =
      open(file.entry.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (file.directory_fd < 0) {
    Fail(Operation::kOpenRecordFile, TransferError(errno), errno,
         file.entry.directory);
  }
  file.entry.device = info.st_dev;
  file.entry.inode = info.st_ino;
  file.known_length = info.st_size;
  file.record_length = record_length;
  file.buffer.assign(static_cast<size_t>(record_length), '\0');
  file.binding = next_binding_++;
  file.mode = mode;
  file.before_sync = &before_sync_;
}

void RecordFiles::RequireUnchanged(int number, Operation operation,
                                   std::string_view consequence) const {
  const OpenFile& file = Get(number, operation);
  if (file.unnamed) return;
  struct stat info;
  bool same = fstatat(file.directory_fd, file.entry.name.c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
              info.st_dev == file.entry.device &&
              info.st_ino == file.entry.inode &&
              info.st_size >= file.known_length;
  if (same) return;
  Fail(operation, ErrorCode::kPathFileAccessError, 0, file.entry.full(),
       "replaced, removed or truncated by another program; " +
           std::string(consequence));
}

uint64_t RecordFiles::LinkCount(int number) {
  constexpr Operation kOp = Operation::kFileLength;
  const OpenFile& file = Get(number, kOp);
  struct stat info;
  if (fstat(file.fd, &info) != 0)
    Fail(kOp, TransferError(errno), errno, file.path);
  return info.st_nlink;
}

std::vector<Field> RecordFiles::MapFields(int number,
                                          std::initializer_list<int> widths) {
  constexpr Operation kOp = Operation::kMapFields;
  const OpenFile& file = Get(number, kOp);
  std::vector<Field> fields;
  int offset = 0;
  for (int width : widths) {
    if (width < 0) Fail(kOp, ErrorCode::kIllegalFunctionCall);
    if (width > file.record_length - offset) {
      Fail(kOp, ErrorCode::kFieldOverflow, 0, file.path);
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
  size_t copied = std::min(text.size(), static_cast<size_t>(field.width_));
  std::memcpy(start, text.data(), copied);
  std::memset(start + copied, ' ', field.width_ - copied);
}

void RecordFiles::ReadRecord(int number, int64_t n) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  int64_t offset = file.Offset(n, 1, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  ReadAllAt(file.fd, file.buffer.data(), file.buffer.size(), offset, kOp,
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
  const OpenFile& file = Get(number, kOp);
  struct stat info;
  if (fstat(file.fd, &info) != 0)
    Fail(kOp, TransferError(errno), errno, file.path);
  int64_t length = info.st_size;
  if (!file.pending.empty()) length = std::max(length, file.pending_end());
  return length;
}

void RecordFiles::CloseAllFiles() {
  std::optional<FatalError> failure;
  for (auto& file : files_) {
    if (!file) continue;
    std::optional<FatalError> closing = file->Close();
    if (closing && !failure) failure = closing;
    file.reset();
  }
  if (failure) throw *failure;
}

void RecordFiles::DeleteEntry(const std::string& directory,
                              const std::string& name) {
  constexpr Operation kOp = Operation::kDeleteFile;
  const std::string full = directory + "/" + name;
  struct stat info;
  if (stat(full.c_str(), &info) == 0) {
    for (const auto& file : files_) {
      if (file && file->entry.device == info.st_dev &&
          file->entry.inode == info.st_ino) {
        Fail(kOp, ErrorCode::kFileAlreadyOpen, 0, full);
      }
    }
  }
  if (unlink(full.c_str()) != 0) {
    int error = errno;
    if (error == EISDIR || error == EBUSY) {
      Fail(kOp, ErrorCode::kPathFileAccessError, error, full);
    }
    Fail(kOp, ErrorFromErrno(error, /*deleting=*/true), error, full);
  }
  SyncDirectory(directory, Operation::kSyncFile);
}

FileEntry RecordFiles::Entry(int number) const {
  const OpenFile& file = Get(number, Operation::kFileEntry);
  FileEntry entry = file.entry;
  entry.length = file.known_length;
  return entry;
}

void RecordFiles::RequireReadWrite(int number, Operation operation) const {
  const OpenFile& file = Get(number, operation);
  if (!file.readable || !file.writable) file.Refused(operation);
}

void RecordFiles::CopyModeAndOwner(int from, int to) {
  constexpr Operation kOp = Operation::kCopyModeAndOwner;
  const OpenFile& source = Get(from, kOp);
  const OpenFile& target = Get(to, kOp);
  struct stat info;
  if (fstat(source.fd, &info) != 0)
    Fail(kOp, TransferError(errno), errno, source.path);
  // The owner first: a change of owner clears the set-id bits of the mode.
  // Only the superuser may give a file away; anyone else keeps it.
  if (fchown(target.fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) {
    Fail(kOp, TransferError(errno), errno, target.path);
  }
  if (fchmod(target.fd, info.st_mode & 07777) != 0) {
    Fail(kOp, TransferError(errno), errno, target.path);
  }
}

void RecordFiles::Discard(int number) {
  if (!IsOpen(number)) return;
  OpenFile& file = *files_[number - 1];
  file.pending.clear();
  file.unsynced = false;
  close(file.fd);
  file.CloseDirectory();
  files_[number - 1].reset();
}

void RecordFiles::KeepOpen(int number) {
  if (!IsOpen(number)) return;
  OpenFile& file = *files_[number - 1];
  // Nothing of it may be lost by not closing it now.
  file.Flush(Operation::kCloseAllFiles);
  if (file.unsynced) {
    SyncOrFail(file.fd, SyncKind::kAll, Operation::kCloseAllFiles, file.path);
  }
  kept_.push_back(file.fd);
  files_[number - 1].reset();
}

void RecordFiles::ReleaseKept() {
  if (kept_.empty()) return;
  if (before_release_) before_release_();
  AwaitReleased();
  std::vector<int> closing = std::move(kept_);
  kept_.clear();
  auto close_all = [closing] {
    for (int fd : closing) close(fd);
  };
  try {
    releaser_ = std::thread(close_all);
  } catch (const std::system_error&) {
    close_all();
  }
}

void RecordFiles::AwaitReleased() {
  if (releaser_.joinable()) releaser_.join();
}

void RecordFiles::ReadRecords(int number, int64_t first, std::span<char> out) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  if (out.size() % file.record_length != 0) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  int64_t count = static_cast<int64_t>(out.size() / file.record_length);
  int64_t offset = file.Offset(first, count, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  ReadAllAt(file.fd, out.data(), out.size(), offset, kOp, file.path);
}

void RecordFiles::AppendRecords(int number, std::span<const char> records) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& file = Get(number, kOp);
  if (records.size() % file.record_length != 0) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  if (records.empty()) return;
  int64_t count = static_cast<int64_t>(records.size() / file.record_length);
  int64_t n = file.append_offset / file.record_length + 1;
  int64_t offset = file.Offset(n, count, kOp);
  file.Write(records.data(), records.size(), offset, kOp);
}

void RecordFiles::AppendRecordsOf(int to, int from, int64_t first,
                                  int64_t count) {
  constexpr Operation kOp = Operation::kWriteRecord;
  OpenFile& source = Get(from, Operation::kReadRecord);
  OpenFile& target = Get(to, kOp);
  if (count < 0 || source.record_length != target.record_length) {
    Fail(kOp, ErrorCode::kIllegalFunctionCall);
  }
  if (count == 0) return;
  int64_t in = source.Offset(first, count, Operation::kReadRecord);
  int64_t n = target.append_offset / target.record_length + 1;
  int64_t out = target.Offset(n, count, kOp);
  if (!source.readable) source.Refused(Operation::kReadRecord);
  if (!target.writable) target.Refused(kOp);
  source.Flush(Operation::kReadRecord);
  target.Flush(kOp);
  int64_t left = count * target.record_length;
  target.append_offset = out + left;
  target.unsynced = true;
  while (left > 0 && !target.no_kernel_copy) {
    loff_t in_at = in, out_at = out;
    ssize_t done = copy_file_range(source.fd, &in_at, target.fd, &out_at,
                                   static_cast<size_t>(left), 0);
    if (done < 0 && errno == EINTR) continue;
    // Refused, failed or short: what is left goes through the buffer, which
    // reports a failure in its own words.
    if (done <= 0) {
      if (done < 0 && KernelCopyRefused(errno)) target.no_kernel_copy = true;
      break;
    }
    in += done;
    out += done;
    left -= done;
  }
  constexpr int64_t kPiece = int64_t{1} << 20;
  std::vector<char> piece(static_cast<size_t>(std::min(left, kPiece)));
  while (left > 0) {
    size_t size = static_cast<size_t>(std::min(left, kPiece));
    ReadAllAt(source.fd, piece.data(), size, in, Operation::kReadRecord,
              source.path);
    WriteAllAt(target.fd, piece.data(), size, out, kOp, target.path);
    in += static_cast<int64_t>(size);
    out += static_cast<int64_t>(size);
    left -= static_cast<int64_t>(size);
  }
  target.StartWriteback(out);
}

std::unique_ptr<RecordView> RecordFiles::ViewRecords(int number,
                                                     int64_t count) {
  constexpr Operation kOp = Operation::kReadRecord;
  OpenFile& file = Get(number, kOp);
  if (count < 0) Fail(kOp, ErrorCode::kIllegalFunctionCall);
  file.Offset(1, count, kOp);
  if (!file.readable) file.Refused(kOp);
  file.Flush(kOp);
  return RecordView::Map(file.fd, static_cast<size_t>(count) *
                                      static_cast<size_t>(file.record_length));
}

}  // namespace quillbox
