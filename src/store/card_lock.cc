// The lock on the card directory, on the directory that holds the file
// itself and on the file, and who holds it when it is taken.
#include "store/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/errors.h"
#include "files/paths.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

// The process holding a lock on the file of `info`, from the kernel's list
// of locks; nothing where the list is missing or names no such holder (a
// holder in another pid namespace shows no usable pid).
std::optional<long> LockHolder(const struct stat& info) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return std::nullopt;
  std::optional<long> holder;
  char line[256];
  while (!holder && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10954082 0 EOF"; a waiter's
    // line has "->" before its type.
    char kind[16];
    long pid;
    unsigned major_number, minor_number;
    uintmax_t inode;
    const char* rest = line;
    while (*rest != '\0' && *rest != ':') ++rest;
    if (*rest == '\0') continue;
    ++rest;
    if (std::sscanf(rest, " %15s", kind) != 1) continue;
    if (std::string(kind) == "->") continue;
    if (std::sscanf(rest, " %*s %*s %*s %ld %x:%x:%ju", &pid, &major_number,
                    &minor_number, &inode) != 4) {
      continue;
    }
    if (std::string(kind) != "FLOCK") continue;
    if (major_number == major(info.st_dev) &&
        minor_number == minor(info.st_dev) && inode == info.st_ino && pid > 0) {
      holder = pid;
    }
  }
  std::fclose(locks);
  return holder;
}

bool CannotLock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL ||
         error == EBADF;
}

}  // namespace

void CardLock::WarnIfUnlocked(std::string_view prefix) const {
  if (locked()) return;
  Complain(std::string(prefix) +
           "worked without a lock on the card file: its file system cannot "
           "lock");
}

int CardLock::Take(int fd, const std::string& path) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    fds_.push_back(fd);
    return 0;
  }
  int error = errno;
  if (CannotLock(error)) {
    close(fd);
    return error;
  }
  std::optional<long> holder;
  if (error == EWOULDBLOCK) {
    struct stat info;
    if (fstat(fd, &info) == 0) holder = LockHolder(info);
  }
  close(fd);
  if (error != EWOULDBLOCK) {
    Fail(Operation::kLock, ErrorFromErrno(error), error, path);
  }
  std::string who = "another quillbox";
  if (holder) who += " (pid " + std::to_string(*holder) + ")";
  Fail(Operation::kLock, ErrorCode::kPermissionDenied, error, path,
       who + " holds the card file");
}

CardLock CardLock::Acquire() {
  constexpr Operation kOp = Operation::kLock;
  const ResolvedPath card =
      ResolvePath(kCardFilePath, Operation::kOpenRecordFile);
  const std::string& path = card.directory;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    Fail(kOp, ErrorFromErrno(error), error, path);
  }
  CardLock lock;
  if (lock.Take(fd, path) != 0) return lock;
  struct stat own;
  fstat(lock.fds_.front(), &own);

  // Two names for one file are one card file: the directory that holds the
  // file itself, and the file.
  if (std::optional<ResolvedPath> target = RealEntry(card.full())) {
    const std::string& directory = target->directory;
    int target_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    if (target_fd >= 0 && fstat(target_fd, &info) == 0 &&
        (info.st_dev != own.st_dev || info.st_ino != own.st_ino)) {
      lock.Take(target_fd, directory);
    } else if (target_fd >= 0) {
      close(target_fd);
    }
  }
  // Without waiting on a FIFO; whatever is no regular file is refused when
  // it is opened as the card file.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int file_fd = open(card.full().c_str(), O_RDONLY | kFlags);
  if (file_fd < 0) file_fd = open(card.full().c_str(), O_WRONLY | kFlags);
  struct stat info;
  if (file_fd >= 0 && fstat(file_fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (lock.Take(file_fd, card.full()) == 0) lock.file_fd_ = file_fd;
  } else if (file_fd >= 0) {
    close(file_fd);
  }
  return lock;
}

void CardLock::FollowReplacedFile() {
  if (file_fd_ < 0) return;
  std::erase(fds_, file_fd_);
  close(file_fd_);
  file_fd_ = -1;
  // The new file is this program's own copy: nothing else can hold it yet.
  constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  std::optional<ResolvedPath> card;
  try {
    card = ResolvePath(kCardFilePath, Operation::kOpenRecordFile);
  } catch (const FatalError&) {
    return;
  }
  int fd = open(card->full().c_str(), O_RDONLY | kFlags);
  struct stat info;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fds_.push_back(fd);
    file_fd_ = fd;
  } else if (fd >= 0) {
    close(fd);
  }
}

CardLock::CardLock(CardLock&& other) noexcept
    : fds_(std::exchange(other.fds_, {})),
      file_fd_(std::exchange(other.file_fd_, -1)) {}

CardLock::~CardLock() { Release(); }

void CardLock::Release() {
  // Closing the last descriptor of each open file releases its lock.
  for (int fd : fds_) close(fd);
  fds_.clear();
  file_fd_ = -1;
}

}  // namespace quillbox
