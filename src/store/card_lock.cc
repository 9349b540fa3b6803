// The lock on the card directory, and who holds it when it is taken.
#include "store/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>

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

CardLock CardLock::Acquire() {
  constexpr Operation kOp = Operation::kLock;
  const std::string path =
      ResolvePath(kCardFilePath, Operation::kOpenRecordFile).directory;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    Fail(kOp, ErrorFromErrno(error), error, path);
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return CardLock(fd);

  int error = errno;
  if (CannotLock(error)) {
    close(fd);
    return CardLock(-1);
  }
  std::optional<long> holder;
  if (error == EWOULDBLOCK) {
    struct stat info;
    if (fstat(fd, &info) == 0) holder = LockHolder(info);
  }
  close(fd);
  if (error != EWOULDBLOCK) {
    Fail(kOp, ErrorFromErrno(error), error, path);
  }
  std::string who = "another quillbox";
  if (holder) who += " (pid " + std::to_string(*holder) + ")";
  Fail(kOp, ErrorCode::kPermissionDenied, error, path,
       who + " holds the card file");
}

CardLock::CardLock(CardLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

CardLock& CardLock::operator=(CardLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

CardLock::~CardLock() {
  // Closing the last descriptor of the open directory releases the lock.
  if (fd_ >= 0) close(fd_);
}

}  // namespace quillbox
