// The built-in command interpreter (it knows the rename command), the end of
// the program and the fatal error report.
#include "platform/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/letter_case.h"
#include "platform/paths.h"

namespace quillbox {
namespace {

constexpr size_t kMaxCommandLine = 124;
constexpr std::chrono::milliseconds kReportPause(500);

[[noreturn]] void Fail(ErrorCode code, int error = 0, std::string path = {}) {
  throw FatalError(code, Operation::kRunCommand, error, std::move(path));
}

std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The errors that tell the user something of their own; any other refusal
// is the rename failing.
ErrorCode RenameError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case ENAMETOOLONG:
      return ErrorFromErrno(error);
    default:
      return ErrorCode::kPathFileAccessError;
  }
}

void Rename(std::string_view source_path, std::string_view new_name) {
  ResolvedPath source = ResolvePath(source_path, Operation::kRunCommand);
  if (!source.exists) {
    Fail(ErrorCode::kPathFileAccessError, ENOENT, source.full());
  }
  struct stat info;
  if (lstat(source.full().c_str(), &info) != 0) {
    int error = errno;
    Fail(RenameError(error), error, source.full());
  }
  if (S_ISDIR(info.st_mode)) {
    Fail(ErrorCode::kPathFileAccessError, EISDIR, source.full());
  }
  if (!IsValidName(new_name) || new_name.find('\\') != std::string_view::npos) {
    Fail(ErrorCode::kBadFileName, 0, std::string(new_name));
  }

  // Renaming onto the existing spelling replaces that file in one step
  // instead of leaving two names that differ only in case. Where several
  // spellings exist and none is the name given, which one is meant cannot be
  // told, and replacing the wrong one would lose it: the rename is refused.
  std::vector<std::string> existing =
      MatchingEntries(source.directory, new_name);
  std::string target(new_name);
  if (std::find(existing.begin(), existing.end(), target) == existing.end()) {
    if (existing.size() > 1) {
      throw FatalError(ErrorCode::kPathFileAccessError, Operation::kRunCommand,
                       0, source.full(),
                       "more than one file could be meant by " + target);
    }
    if (existing.size() == 1) target = existing.front();
  }
  if (target == source.name) return;
  std::string target_path = source.directory + "/" + target;
  if (std::rename(source.full().c_str(), target_path.c_str()) != 0) {
    int error = errno;
    Fail(RenameError(error), error, source.full());
  }
  SyncDirectory(source.directory, Operation::kSyncFile);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsRename(std::string_view verb) {
  std::string upper = UpperCase(verb);
  return upper == "REN" || upper == "RENAME";
}

}  // namespace

void RunCommand(Console& console, std::string_view command_line) {
  if (command_line.size() > kMaxCommandLine) {
    Fail(ErrorCode::kIllegalFunctionCall);
  }
  std::vector<std::string_view> words = SplitWords(command_line);
  if (words.empty()) return;

  // The cursor shows while the command runs, as it would for any program.
  struct CursorShown {
    Console& console;
    bool was_visible;
    ~CursorShown() { console.ShowCursor(was_visible); }
  } cursor{console, console.cursor_visible()};
  console.ShowCursor(true);

  if (!IsRename(words[0])) {
    console.WriteLine("Unknown command: " + std::string(words[0]));
    return;
  }
  if (words.size() != 3) Fail(ErrorCode::kIllegalFunctionCall);
  Rename(words[1], words[2]);
}

bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, as every lower one is open.
    int opened = open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

void ReplaceFile(const FileEntry& replaced, const std::string& copy) {
  constexpr Operation kOp = Operation::kRunCommand;
  const std::string& dir_path = replaced.directory;
  Descriptor dir(open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    int error = errno;
    throw FatalError(RenameError(error), kOp, error, dir_path);
  }
  struct stat info;
  if (fstatat(dir.get(), replaced.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      info.st_dev != replaced.device || info.st_ino != replaced.inode ||
      info.st_size < replaced.length) {
    throw FatalError(ErrorCode::kPathFileAccessError, kOp, 0, replaced.full(),
                     "replaced, removed or truncated by another program; its "
                     "new copy was not put in its place");
  }
  if (renameat(dir.get(), copy.c_str(), dir.get(), replaced.name.c_str()) !=
      0) {
    int error = errno;
    throw FatalError(RenameError(error), kOp, error, replaced.full());
  }
  // The rename has happened: what fails now is making it durable.
  if (int error = Sync(dir.get(), SyncKind::kAll)) {
    throw FatalError(ErrorFromErrno(error), Operation::kSyncFile, error,
                     dir_path);
  }
}

void EndProgram(Console& console, RecordFiles& files) {
  files.CloseAllFiles();
  console.ShowCursor(true);
  throw ProgramEnd(0);
}

void ReportFatalError(Console& console, RecordFiles& files,
                      const FatalError& error) {
  console.WriteLine("");
  console.WriteLine(std::string(ErrorMessage(error.code())) + " in " +
                    "module " + "QUILLBOX" + " at address " + error.Location());
  try {
    files.CloseAllFiles();
  } catch (const FatalError&) {
    // The first failure is the one reported; every file is closed anyway.
  }
  if (!console.interactive()) return;
  console.WriteLine("");
  console.WriteText("Hit any key to return to system");
  console.Show();
  std::this_thread::sleep_for(kReportPause);
  console.DiscardTypeahead();
  try {
    console.WaitKey();
  } catch (const InputEnded&) {
    // No key can come; the report is complete without one.
  }
  console.WriteLine("");
}

}  // namespace quillbox
