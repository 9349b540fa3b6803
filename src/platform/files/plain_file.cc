// Plain files on POSIX descriptors for the commands beside the browser.
#include "files/plain_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "files/descriptor_io.h"
#include "files/errors.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

constexpr char kStandardInput[] = "standard input";
constexpr char kStandardOutput[] = "standard output";

void SyncAndClose(int fd, const std::string& path) {
  // Takes over `fd`: it is closed on the failing path too, before Fail throws, so the caller must
  // not use it again.
  if (int error = Sync(fd, SyncKind::kAll)) {
    close(fd);
    Fail(Operation::kCloseOutput, ErrorFromErrno(error), error, path);
  }
  // close(2) must not be retried on Linux, even after EINTR.
  if (close(fd) != 0 && errno != EINTR) {
    Fail(Operation::kCloseOutput, ErrorFromErrno(errno), errno, path);
  }
}

// Where the chain of symlinks that `path` starts ends: the name a regular
// file is replaced at.
std::string LinkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    // A negative length is the usual end: the path is no link, or names nothing yet. A completely
    // filled buffer may hold a target cut short, so it is not followed.
    if (length < 0 || static_cast<size_t>(length) == target.size()) break;
    target.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos
               ? target
               : path.substr(0, slash + 1) + target;
  }
  return path;
}

// A descriptor the program holds open for writing on the file `info`
// describes, duplicated; -1 when there is none.
int DuplicateOpenDescriptor(const struct stat& info) {
  // The three standard descriptors are the fallback where /proc cannot be listed.
  std::vector<int> fds = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (DIR* listing = opendir("/proc/self/fd")) {
    fds.clear();
    while (const dirent* entry = readdir(listing)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      // The listing's own descriptor shows up in it and is gone after closedir, so it is left out.
      if (fd != dirfd(listing)) fds.push_back(fd);
    }
    closedir(listing);
  }
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) {
    struct stat open_info;
    const int flags = fcntl(fd, F_GETFL);
    // Access modes are a field, not separate bits, so they are masked with O_ACCMODE before
    // comparing. A number that is not open fails at F_GETFL and is passed over.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY ||
        fstat(fd, &open_info) != 0 || open_info.st_dev != info.st_dev ||
        open_info.st_ino != info.st_ino) {
      continue;
    }
    // The duplicate shares its file offset with the original, so output goes on where earlier
    // output stopped, and closing the duplicate leaves the original open.
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

}  // namespace

InputFile::InputFile(int fd, bool owned, std::string path)
    : fd_(fd), owned_(owned), path_(std::move(path)) {}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(other.owned_),
      ended_(other.ended_),
      path_(std::move(other.path_)) {}

InputFile::~InputFile() {
  if (owned_ && fd_ >= 0) close(fd_);
}

InputFile InputFile::StandardInput() {
  return InputFile(STDIN_FILENO, false, kStandardInput);
}

InputFile InputFile::Open(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, path);
  return InputFile(fd, true, path);
}

ResolvedPath ResolveSystemPath(std::string_view path, Operation operation) {
  return ResolvePath(path, operation);
}

std::optional<InputFile> InputFile::OpenSystemPath(std::string_view path) {
  const ResolvedPath resolved = ResolveSystemPath(path, Operation::kOpenInput);
  if (!resolved.exists) return std::nullopt;
  const std::string full = resolved.full();
  // Without waiting on a FIFO: only a regular file is read, as the browser
  // reads only one.
  int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return std::nullopt;  // gone since
  if (fd < 0) Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, full);
  // Owns the descriptor before the checks below, so a throw from them closes it.
  InputFile file(fd, true, full);
  struct stat info;
  if (fstat(fd, &info) != 0) {
    Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, full);
  }
  // Asked of the open descriptor, not the path, so the answer holds for the very file that will be
  // read.
  if (!S_ISREG(info.st_mode)) {
    const bool directory = S_ISDIR(info.st_mode);
    Fail(Operation::kOpenInput, ErrorCode::kPathFileAccessError,
         directory ? EISDIR : 0, full, directory ? "" : "not a regular file");
  }
  // O_NONBLOCK was needed just for the open; reads get the ordinary blocking mode back.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

InputFile InputFile::Adopt(int fd, std::string path) {
  return InputFile(fd, true, std::move(path));
}

// One read may bring less than asked, so it loops: for a buffer of 10, reads of 4 and 6 make one
// full result. A count below out.size() therefore means the end was reached, and a later call
// returns 0 without reading.
size_t InputFile::Read(std::span<char> out) {
  size_t filled = 0;
  // At a terminal a read of 0 is one Ctrl-D: asking again would wait for
  // another.
  while (filled < out.size() && !ended_) {
    ssize_t done = read(fd_, out.data() + filled, out.size() - filled);
    if (done < 0) {
      // An interrupted read is repeated unless InterruptStops() says otherwise; then EINTR is
      // reported like any other failure.
      if (errno == EINTR && !InterruptStops()) continue;
      Fail(Operation::kReadInput, ErrorFromErrno(errno), errno, path_);
    }
    ended_ = done == 0;
    filled += static_cast<size_t>(done);
  }
  return filled;
}

int64_t InputFile::Size() const {
  struct stat info;
  if (fstat(fd_, &info) != 0)
    Fail(Operation::kInputLength, ErrorFromErrno(errno), errno, path_);
  return info.st_size;
}

OutputFile::OutputFile(int fd, std::string path)
    : fd_(fd), path_(std::move(path)) {}

// A moved-from string need not be empty, so work_path_ is exchanged for an empty one; otherwise
// the source's destructor could remove the work file still in use here.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      work_path_(std::exchange(other.work_path_, {})),
      directory_(std::move(other.directory_)) {}

OutputFile::~OutputFile() {
  if (work_path_.empty()) return;
  // After a failed Finish the descriptor is already -1, but the work file is still there to be
  // removed.
  if (fd_ >= 0) close(fd_);
  unlink(work_path_.c_str());
}

OutputFile OutputFile::StandardOutput() {
  return OutputFile(STDOUT_FILENO, kStandardOutput);
}

OutputFile OutputFile::Open(const std::string& path) {
  struct stat info;
  // stat follows links, so ENOENT also covers a dangling link; LinkTarget then has the file
  // created where the link leads.
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      Fail(Operation::kOpenOutput, ErrorFromErrno(errno), errno, path);
    }
    return Replacing(LinkTarget(path));
  }
  // Must come before the regular-file test: with standard output redirected to a file, /dev/stdout
  // is a regular file too, and would be replaced instead of written through.
  if (int fd = DuplicateOpenDescriptor(info); fd >= 0) {
    return OutputFile(fd, path);
  }
  if (S_ISREG(info.st_mode)) return Replacing(LinkTarget(path));
  // Never created, emptied or replaced: a device or a FIFO takes what is
  // written as it comes. A FIFO waits here for its reader.
  for (;;) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return OutputFile(fd, path);
    if (errno == EINTR && !InterruptStops()) continue;
    Fail(Operation::kOpenOutput, ErrorFromErrno(errno), errno, path);
  }
}

OutputFile OutputFile::Replacing(const std::string& path) {
  size_t slash = path.rfind('/');
  // The work file lies in the target's own directory because rename cannot cross file systems.
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path such as "out/" leaves an empty base, which names a directory and no file to replace.
  if (!IsValidName(base))
    Fail(Operation::kOpenOutput, ErrorFromErrno(EISDIR), EISDIR, path);
  // Another export may be writing the same file: each its own work name.
  const std::string stem =
      directory + "/." + base + "." + std::to_string(getpid()) + ".";
  // For "out.csv" in process 812 the names tried are "./.out.csv.812.0", then ".1" and so on.
  // O_EXCL makes the create fail on a name already taken, so an existing file is never opened
  // here.
  for (int attempt = 0;; ++attempt) {
    std::string work = stem + std::to_string(attempt);
    int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0)
      Fail(Operation::kOpenOutput, ErrorFromErrno(errno), errno, path);
    OutputFile file(fd, path);
    file.work_path_ = std::move(work);
    file.directory_ = std::move(directory);
    return file;
  }
}

void OutputFile::Write(std::string_view bytes) {
  // Errors name the file the bytes really go to, which is the work file until Finish renames it.
  const std::string& named = work_path_.empty() ? path_ : work_path_;
  if (int error = WriteAll(fd_, bytes)) {
    Fail(Operation::kWriteOutput, ErrorFromErrno(error), error, named);
  }
}

void OutputFile::Finish() {
  if (work_path_.empty()) {
    // Where the output is a file on a network disk, close(2) may be the
    // first to learn that it did not all arrive.
    int fd = std::exchange(fd_, -1);
    if (close(fd) != 0 && errno != EINTR) {
      Fail(Operation::kCloseOutput, ErrorFromErrno(errno), errno, path_);
    }
    return;
  }
  // The order matters: the contents reach the disk before the rename, so a crash cannot leave the
  // target's name on a file with missing data. A failure up to the rename leaves work_path_ set,
  // and the destructor removes the work file while the old target stays.
  SyncAndClose(std::exchange(fd_, -1), work_path_);
  if (rename(work_path_.c_str(), path_.c_str()) != 0) {
    Fail(Operation::kReplaceOutput, ErrorFromErrno(errno), errno, path_);
  }
  // Cleared before the directory sync, so that a failure there does not make the destructor unlink
  // a name this object no longer holds.
  work_path_.clear();
  SyncDirectory(directory_, Operation::kSyncFile);
}

std::optional<std::vector<std::string>> FilesInDirectory(
    const std::string& path, std::string_view ending) {
  // Opened as a descriptor first, so that fstatat below looks names up in this same directory even
  // if the path is renamed meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && (errno == ENOTDIR || errno == ENOENT)) return std::nullopt;
  if (fd < 0) Fail(Operation::kOpenInput, ErrorFromErrno(errno), errno, path);
  std::unique_ptr<DIR, int (*)(DIR*)> stream(fdopendir(fd), closedir);
  if (!stream) {
    const int error = errno;
    // fdopendir takes over the descriptor only when it succeeds, after which closedir closes it;
    // on failure it must be closed here.
    close(fd);
    Fail(Operation::kOpenInput, ErrorFromErrno(error), error, path);
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; errno tells them apart, so it has to be
  // 0 beforehand.
  errno = 0;
  while (const dirent* entry = readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    struct stat info;
    // The size test comes before the substr, whose start would otherwise wrap below zero. It also
    // drops a name that is nothing but the ending. fstatat follows links, so a link to a regular
    // file is listed.
    if (name.starts_with('.') || name.size() <= ending.size() ||
        !SameIgnoringCase(name.substr(name.size() - ending.size()), ending) ||
        fstatat(fd, entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) {
      // A failed fstatat sets errno, which would look like a readdir error after the loop.
      errno = 0;
      continue;
    }
    names.emplace_back(name);
  }
  if (errno != 0) {
    Fail(Operation::kReadInput, ErrorFromErrno(errno), errno, path);
  }
  std::sort(names.begin(), names.end());
  const std::string directory = path.ends_with('/') ? path : path + '/';
  for (std::string& name : names) name = directory + name;
  return names;
}

}  // namespace quillbox
