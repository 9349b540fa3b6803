// Opening record files and knowing them again: the weaker modes a refusal
// leaves, the entry a symlink leads to, work files made exclusively, and the
// checks that the entry still holds the file the program opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/open_file.h"
#include "files/paths.h"
#include "files/record_file.h"

namespace quillbox {
namespace {

constexpr int kMaxRecordLength = 32767;
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A work name that someone keeps making again is given up after this many
// removals.
constexpr int kWorkNameRetries = 3;

// A FIFO, a device or a directory where a record file should be.
[[noreturn]] void NotARegularFile(const struct stat& info,
                                  const std::string& path) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  if (S_ISDIR(info.st_mode)) {
    Fail(kOp, ErrorCode::kPathFileAccessError, EISDIR, path);
  }
  Fail(kOp, ErrorCode::kPathFileAccessError, 0, path, "not a regular file");
}

// Read-write, creating a missing file; where that is refused, write-only,
// then read-only. `existed` turns true when someone else made the file
// meanwhile.
void OpenInWeakerModes(RecordFiles::OpenFile& file, bool& existed) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  const char* full = file.path.c_str();
  // O_CREAT only when missing: some systems refuse it on another user's
  // file in a shared directory even where the file may be written.
  file.fd =
      open(full, O_RDWR | (existed ? 0 : O_CREAT | O_EXCL) | kOpenFlags, 0666);
  if (file.fd < 0 && !existed && errno == EEXIST) {
    existed = true;
    file.fd = open(full, O_RDWR | kOpenFlags);
  }
  file.readable = file.writable = true;
  if (file.fd >= 0) return;
  int first_error = errno;
  // Only a refusal makes a weaker mode worth trying.
  if (first_error != EACCES && first_error != EPERM && first_error != EROFS &&
      first_error != ETXTBSY) {
    Fail(kOp, TransferError(first_error), first_error, file.path);
  }
  file.refusal = first_error;
  file.readable = false;
  file.fd = open(full, O_WRONLY | kOpenFlags);
  if (file.fd < 0) {
    file.readable = true;
    file.writable = false;
    file.fd = open(full, O_RDONLY | kOpenFlags);
  }
  if (file.fd < 0) Fail(kOp, TransferError(first_error), first_error, full);
}

// The entry a copy that replaces the file must go to: that of the file
// itself where `name` is a symlink.
void TakeEntry(FileEntry& entry, const std::string& directory,
               const std::string& name) {
  entry.directory = directory;
  entry.name = name;
  const std::string full = entry.full();
  struct stat link;
  if (lstat(full.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(full.c_str(), nullptr), &std::free);
  if (!real) {
    Fail(Operation::kOpenRecordFile, TransferError(errno), errno, full);
  }
  std::string target = real.get();
  size_t slash = target.rfind('/');
  entry.directory = slash == 0 ? "/" : target.substr(0, slash);
  entry.name = target.substr(slash + 1);
}

// A directory or a mount point where a file is removed is refused access.
ErrorCode DeleteError(int error) {
  if (error == EISDIR || error == EBUSY) return ErrorCode::kPathFileAccessError;
  return ErrorFromErrno(error, /*deleting=*/true);
}

bool SameInode(const struct stat& info, uint64_t device, uint64_t inode) {
  return info.st_dev == device && info.st_ino == inode;
}

// Closes the descriptor of a file not taken into the table, and removes
// what was made for it, while the name still holds that file.
struct OpeningGuard {
  std::unique_ptr<RecordFiles::OpenFile>& file;
  bool created;
  ~OpeningGuard() {
    if (!file) return;
    struct stat mine, named;
    if (created && !file->unnamed && fstat(file->fd, &mine) == 0 &&
        lstat(file->path.c_str(), &named) == 0 &&
        SameInode(named, mine.st_dev, mine.st_ino)) {
      unlink(file->path.c_str());
    }
    close(file->fd);
    file->CloseDirectory();
  }
};

// A file about to be made for reading and writing as the entry `name` of
// `directory`.
std::unique_ptr<RecordFiles::OpenFile> NewFile(const std::string& directory,
                                               const std::string& name) {
  auto file = std::make_unique<RecordFiles::OpenFile>();
  file->readable = file->writable = true;
  file->entry.directory = directory;
  file->entry.name = name;
  file->path = name.empty() ? directory : file->entry.full();
  return file;
}

int64_t Nanoseconds(const struct timespec& time) {
  return int64_t{time.tv_sec} * 1000000000 + time.tv_nsec;
}

}  // namespace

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
  CheckOpening(number, record_length);
  auto file = std::make_unique<OpenFile>();
  file->path = directory + "/" + name;

  // A FIFO or a device is refused before it is opened, so that nothing
  // waits on it; what the name holds at the open is checked again.
  struct stat info;
  bool existed = stat(file->path.c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) NotARegularFile(info, file->path);
  OpenInWeakerModes(*file, existed);
  OpeningGuard guard{file, !existed};

  info = file->Stat(Operation::kOpenRecordFile);
  if (!S_ISREG(info.st_mode)) NotARegularFile(info, file->path);
  fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) & ~O_NONBLOCK);
  TakeEntry(file->entry, directory, name);
  Adopt(*file, info, record_length, mode);

  // The new entry must outlast a crash as the records written to it do.
  if (!existed && mode == WriteMode::kSynced) {
    SyncDirectory(directory, Operation::kSyncFile);
  }
  files_[number - 1] = std::move(file);
}

void RecordFiles::OpenWorkFileIn(const std::string& directory,
                                 const std::string& name, int number,
                                 int record_length) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  CheckOpening(number, record_length);
  auto file = NewFile(directory, name);
  file->directory_fd =
      open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (file->directory_fd < 0) Fail(kOp, TransferError(errno), errno, directory);
  OpeningGuard guard{file, true};
  // Only a file made here is written: whatever stands at the name (a
  // planted link, another user's file) is taken away, never opened.
  for (int attempt = 0;; ++attempt) {
    file->fd = openat(
        file->directory_fd, name.c_str(),
        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (file->fd >= 0) break;
    if (errno != EEXIST) Fail(kOp, TransferError(errno), errno, file->path);
    if (attempt == kWorkNameRetries) {
      Fail(kOp, ErrorCode::kPermissionDenied, 0, file->path,
           "another program keeps making this name; the card file was not "
           "changed");
    }
    if (unlinkat(file->directory_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      Fail(kOp, DeleteError(errno), errno, file->path);
    }
  }
  Adopt(*file, file->Stat(kOp), record_length, WriteMode::kBuffered);
  files_[number - 1] = std::move(file);
}

std::string RecordFiles::OpenNewRecordFileIn(const std::string& directory,
                                             std::string_view stem, int number,
                                             int record_length,
                                             WriteMode mode) {
  constexpr Operation kOp = Operation::kOpenRecordFile;
  CheckOpening(number, record_length);
  auto file = NewFile(directory, "");
  // Unnamed, it is gone with the process, however that ends; it takes its
  // name only once it is complete.
  file->fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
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
      file->fd = open(
          file->path.c_str(),
          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
      if (file->fd < 0 && (errno != EEXIST || attempt == 100)) {
        Fail(kOp, TransferError(errno), errno, file->path);
      }
    }
  }
  OpeningGuard guard{file, true};
  Adopt(*file, file->Stat(kOp), record_length, mode);
  file->path = file->entry.full();
  std::string name = file->entry.name;
  files_[number - 1] = std::move(file);
  return name;
}

void RecordFiles::Adopt(OpenFile& file, const struct stat& info,
                        int record_length, WriteMode mode) {
  if (file.directory_fd < 0) {
    file.directory_fd =
        open(file.entry.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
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
}

void RecordFiles::RequireUnchanged(int number, Operation operation,
                                   std::string_view consequence) const {
  const OpenFile& file = Get(number, operation);
  if (file.unnamed) return;
  struct stat info;
  bool same = fstatat(file.directory_fd, file.entry.name.c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
              SameInode(info, file.entry.device, file.entry.inode) &&
              info.st_size >= file.known_length;
  if (same) return;
  Fail(operation, ErrorCode::kPathFileAccessError, 0, file.entry.full(),
       "replaced, removed or truncated by another program; " +
           std::string(consequence));
}

uint64_t RecordFiles::LinkCount(int number) {
  constexpr Operation kOp = Operation::kFileLength;
  return Get(number, kOp).Stat(kOp).st_nlink;
}

FileEntry RecordFiles::Entry(int number) const {
  constexpr Operation kOp = Operation::kFileEntry;
  const OpenFile& file = Get(number, kOp);
  FileEntry entry = file.entry;
  const struct stat info = file.Stat(kOp);
  entry.size = info.st_size;
  entry.modified_ns = Nanoseconds(info.st_mtim);
  return entry;
}

bool FileEntry::StillHolds(const struct stat& info) const {
  return SameInode(info, device, inode) && info.st_size == size &&
         Nanoseconds(info.st_mtim) == modified_ns;
}

void RecordFiles::RequireReadWrite(int number, Operation operation) const {
  const OpenFile& file = Get(number, operation);
  if (!file.readable || !file.writable) file.Refused(operation);
}

void RecordFiles::CopyModeAndOwner(int from, int to) {
  constexpr Operation kOp = Operation::kCopyModeAndOwner;
  const OpenFile& source = Get(from, kOp);
  const OpenFile& target = Get(to, kOp);
  const struct stat info = source.Stat(kOp);
  // The owner first: a change of owner clears the set-id bits of the mode.
  // Only the superuser may give a file away; anyone else keeps it.
  if (fchown(target.fd, info.st_uid, info.st_gid) != 0 && errno != EPERM) {
    Fail(kOp, TransferError(errno), errno, target.path);
  }
  if (fchmod(target.fd, info.st_mode & 07777) != 0) {
    Fail(kOp, TransferError(errno), errno, target.path);
  }
}

void RecordFiles::DeleteEntry(const std::string& directory,
                              const std::string& name) {
  constexpr Operation kOp = Operation::kDeleteFile;
  const std::string full = directory + "/" + name;
  // The entry itself, never what a link there leads to.
  struct stat info;
  if (lstat(full.c_str(), &info) == 0) {
    for (const auto& file : files_) {
      if (file && SameInode(info, file->entry.device, file->entry.inode)) {
        Fail(kOp, ErrorCode::kFileAlreadyOpen, 0, full);
      }
    }
  }
  if (unlink(full.c_str()) != 0) {
    int error = errno;
    Fail(kOp, DeleteError(error), error, full);
  }
  SyncDirectory(directory, Operation::kSyncFile);
}

}  // namespace quillbox
