// Test support, preloaded into the real quillbox (LD_PRELOAD): logs, in the
// order they happen, the calls that make data durable or replace a file, and
// each read of keys, to the file named by QUILLBOX_SYSCALL_LOG:
//
//   pwrite /drive/Tessary/Quillbox.fil
//   fdatasync /drive/Tessary/Quillbox.fil
//   write /drive/Tessary/.cards.csv.4242.0
//   key
//   renameat /drive/Tessary/tempfile.tmp /drive/Tessary/Quillbox.fil
//
// copy_file_range is logged as "copy_file_range" and the file written.
//
// QUILLBOX_FLOCK_ERRNO=n makes flock fail with errno n, as a file system
// that cannot lock does; QUILLBOX_COPY_RANGE_ERRNO=n makes copy_file_range
// fail so, as one that will not copy in the kernel does.
// QUILLBOX_REPLANT=PATH puts a link to PATH back at each name unlinkat
// removes. renameat2 with RENAME_EXCHANGE is logged as "exchange A B".
// QUILLBOX_NO_TMPFILE makes open refuse O_TMPFILE, as a file system that
// cannot make unnamed files does; QUILLBOX_DIR_FSYNC_ERRNO=n makes the sync
// of a directory fail so. While the file QUILLBOX_SYNC_HOLD names
// exists, fdatasync waits (after its line is logged), as on a slow disk;
// while QUILLBOX_FSYNC_HOLD does, fsync waits after "held fsync PATH".

// Fortified headers define read() inline, and this file defines it itself.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string FdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  ssize_t size = readlink(link, target, sizeof target - 1);
  return size < 0 ? "?" : std::string(target, static_cast<size_t>(size));
}

std::string AtPath(int dir, const char* name) {
  if (name[0] == '/') return name;
  return (dir == AT_FDCWD ? std::string(".") : FdPath(dir)) + "/" + name;
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

void Log(const std::string& line) {
  const char* path = std::getenv("QUILLBOX_SYSCALL_LOG");
  if (path == nullptr) return;
  int saved = errno;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::string text = line + "\n";
    // The real write: the log's own lines are not logged.
    static auto real_write = Next<WriteFunction>("write");
    ssize_t ignored = real_write(fd, text.data(), text.size());
    (void)ignored;
    close(fd);
  }
  errno = saved;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static auto next = Next<WriteFunction>("write");
  ssize_t result = next(fd, data, size);
  // Standard output and error are no files that must outlast a crash.
  if (fd > 2) Log("write " + FdPath(fd));
  return result;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto next =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  ssize_t result = next(fd, data, size, offset);
  Log("pwrite " + FdPath(fd));
  return result;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static auto next =
      Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  ssize_t result = next(fd, data, size, offset);
  Log("pwrite " + FdPath(fd));
  return result;
}

int fdatasync(int fd) {
  static auto next = Next<int (*)(int)>("fdatasync");
  Log("fdatasync " + FdPath(fd));
  if (const char* hold = std::getenv("QUILLBOX_SYNC_HOLD")) {
    while (access(hold, F_OK) == 0) usleep(1000);
  }
  return next(fd);
}

int fsync(int fd) {
  static auto next = Next<int (*)(int)>("fsync");
  Log("fsync " + FdPath(fd));
  if (const char* hold = std::getenv("QUILLBOX_FSYNC_HOLD");
      hold != nullptr && access(hold, F_OK) == 0) {
    Log("held fsync " + FdPath(fd));
    while (access(hold, F_OK) == 0) usleep(1000);
  }
  struct stat info;
  if (const char* fake = std::getenv("QUILLBOX_DIR_FSYNC_ERRNO");
      fake != nullptr && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = std::atoi(fake);
    return -1;
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = Next<int (*)(const char*, const char*)>("rename");
  int result = next(from, to);
  if (result == 0) Log(std::string("rename ") + from + " " + to);
  return result;
}

// While the file QUILLBOX_RENAME_HOLD names exists, a rename waits, after
// "held" and its line are logged: the moment another program's save may
// come between the program's last look and its rename.
void HoldRename(const std::string& line) {
  const char* hold = std::getenv("QUILLBOX_RENAME_HOLD");
  if (hold == nullptr || access(hold, F_OK) != 0) return;
  Log("held " + line);
  while (access(hold, F_OK) == 0) usleep(1000);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next =
      Next<int (*)(int, const char*, int, const char*)>("renameat");
  std::string line =
      "renameat " + AtPath(from_dir, from) + " " + AtPath(to_dir, to);
  HoldRename(line);
  int result = next(from_dir, from, to_dir, to);
  if (result == 0) Log(line);
  return result;
}

// Logged as "exchange A B" for RENAME_EXCHANGE. QUILLBOX_NO_EXCHANGE makes
// that flag fail with EINVAL, as a file system without it does.
int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) {
  static auto next =
      Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  const bool exchange = (flags & RENAME_EXCHANGE) != 0;
  if (exchange && std::getenv("QUILLBOX_NO_EXCHANGE")) {
    errno = EINVAL;
    return -1;
  }
  std::string line = std::string(exchange ? "exchange " : "renameat2 ") +
                     AtPath(from_dir, from) + " " + AtPath(to_dir, to);
  HoldRename(line);
  int result = next(from_dir, from, to_dir, to, flags);
  if (result == 0) Log(line);
  return result;
}

// Logged as "unlinkat PATH". With QUILLBOX_REPLANT set, another program
// puts a link at the name again at once, as one racing the program would.
int unlinkat(int dir, const char* name, int flags) {
  static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  int result = next(dir, name, flags);
  if (result == 0) {
    Log("unlinkat " + AtPath(dir, name));
    if (const char* target = std::getenv("QUILLBOX_REPLANT")) {
      (void)!symlinkat(target, dir, name);
    }
  }
  return result;
}

int open(const char* path, int flags, ...) {
  static auto next = Next<int (*)(const char*, int, ...)>("open");
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("QUILLBOX_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  return next(path, flags, mode);
}

ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at,
                        size_t size, unsigned flags) {
  static auto next =
      Next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>(
          "copy_file_range");
  Log("copy_file_range " + FdPath(out));
  if (const char* fake = std::getenv("QUILLBOX_COPY_RANGE_ERRNO")) {
    errno = std::atoi(fake);
    return -1;
  }
  return next(in, in_at, out, out_at, size, flags);
}

int flock(int fd, int operation) {
  static auto next = Next<int (*)(int, int)>("flock");
  if (const char* fake = std::getenv("QUILLBOX_FLOCK_ERRNO")) {
    errno = std::atoi(fake);
    return -1;
  }
  return next(fd, operation);
}

ssize_t read(int fd, void* data, size_t size) {
  static auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  ssize_t result = next(fd, data, size);
  if (fd == 0 && result > 0) Log("key");
  return result;
}

}  // extern "C"
