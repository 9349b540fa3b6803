// Import's input as it comes from a person or a pipe: typed at a terminal up
// to one Ctrl-D, and a stream that never ends, stopped by a signal; and a
// signal that lands while a companion waits to write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

TEST(ImportInputE2eTest, TypedInputEndsAtOneCtrlD) {
  const struct {
    std::vector<std::string> lines;
    std::string heading;
  } cases[] = {
      {{"heading", "Typed"}, "Typed"},
      // Shorter than the look at the start that tells a contact from CSV.
      {{"BEGIN:VCARD", "FN:Anna", "END:VCARD"}, "Anna"},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    VtermTerminal term({QUILLBOX_PATH, "import"},
                       {{"QUILLBOX_DRIVE", drive.path()}});
    for (const std::string& line : c.lines) {
      term.SendText(line);
      term.SendKey(VTERM_KEY_ENTER);
    }
    term.SendCtrl('d');
    EXPECT_EQ(term.WaitExit(), 0) << c.heading;
    EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord(c.heading));
  }
}

// Runs an import whose standard input is a pipe that this test fills with
// `start` and then `endless` over and over; once the import is busy reading
// a full pipe, sends SIGTERM and writes on until it ends. Its exit status,
// with its standard error in `said`. How soon it stops is counted in bytes,
// not seconds, so a loaded machine gives the same answer: past the pipe's
// own buffer, it may take at most 1 MB more after the signal.
int StopEndlessImport(const TempDrive& drive,
                      const std::vector<std::string>& args,
                      const std::string& start, const std::string& endless,
                      std::string& said) {
  TempDir scratch;
  const std::string err = scratch / "err";
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  const int buffer = fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);
  const pid_t child = fork();
  if (child == 0) {
    setenv("QUILLBOX_DRIVE", drive.path().c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || errors < 0 || dup2(pipe_ends[0], 0) < 0 ||
        dup2(null, 1) < 0 || dup2(errors, 2) < 0) {
      _exit(126);
    }
    std::vector<char*> argv = {const_cast<char*>(QUILLBOX_PATH),
                               const_cast<char*>("import")};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(QUILLBOX_PATH, argv.data());
    _exit(127);
  }
  close(pipe_ends[0]);
  const int out = pipe_ends[1];
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);

  // Past the first megabytes, and the pipe full: the import is reading,
  // not waiting for bytes, when the signal comes.
  fcntl(out, F_SETFL, O_NONBLOCK);
  // Only a guard against a test that never ends: a sanitized build on a
  // saturated machine reads its first megabytes slowly.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(120);
  size_t sent = 0;
  size_t sent_at_signal = 0;
  std::string_view next = start;
  bool signalled = false;
  int status = -1;
  const size_t bound = static_cast<size_t>(buffer) + (1 << 20);
  while (waitpid(child, &status, WNOHANG) != child) {
    const bool read_on = signalled && sent - sent_at_signal > bound;
    if (read_on || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << (read_on ? "the import read on after SIGTERM"
                                : "the import neither stopped nor ended");
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (next.empty()) next = endless;
    const ssize_t done = write(out, next.data(), next.size());
    if (done > 0) {
      sent += static_cast<size_t>(done);
      next.remove_prefix(static_cast<size_t>(done));
    } else if (errno == EAGAIN && !signalled && sent > (size_t{3} << 20)) {
      kill(child, SIGTERM);
      signalled = true;
      sent_at_signal = sent;
    } else if (errno == EAGAIN) {
      pollfd room = {out, POLLOUT, 0};
      poll(&room, 1, 100);
    } else {
      waitpid(child, &status, 0);  // EPIPE: it has ended
      break;
    }
  }
  close(out);
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_TRUE(signalled);
  EXPECT_LE(sent - sent_at_signal, bound) << "bytes taken after SIGTERM";
  said = ReadFileBytes(err);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ImportInputE2eTest, SIGTERMStopsAReadThatNeverEnds) {
  const std::string bytes(64 << 10, 'x');
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::string start;
    std::string endless;
  } cases[] = {
      {"NULs without end", {}, "", std::string(64 << 10, '\0')},
      {"one CSV line", {}, "heading\n", bytes},
      {"one CSV field", {}, "heading\n\"", bytes},
      {"rows", {}, "heading\n", Repeat("Row\n", 16 << 10)},
      {"one JSON string", {"--format", "json"}, "[{\"heading\":\"", bytes},
      {"one vCard line", {}, "BEGIN:VCARD\r\nNOTE:", bytes},
      {"one Latin-1 line", {"--encoding", "latin1"}, "heading\n", bytes},
  };
  const std::string old_file = MakeRecord("Old");
  for (const auto& c : cases) {
    TempDrive drive;
    WriteFileBytes(drive.card_file(), old_file);
    std::string said;
    EXPECT_EQ(StopEndlessImport(drive, c.args, c.start, c.endless, said), 1)
        << c.name;
    EXPECT_EQ(said,
              "quillbox: import: stopped by SIGTERM; the card file is as it "
              "was\n")
        << c.name;
    EXPECT_EQ(ReadFileBytes(drive.card_file()), old_file) << c.name;
    EXPECT_EQ(EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"})
        << c.name;
  }
}

// Whether process `pid` is blocked in a write to descriptor `fd`.
bool BlockedWriting(pid_t pid, int fd) {
  const std::string call =
      ReadFileBytes("/proc/" + std::to_string(pid) + "/syscall");
  char* rest = nullptr;
  if (std::strtol(call.c_str(), &rest, 10) != SYS_write) return false;
  return std::strtoul(rest, nullptr, 16) == static_cast<unsigned long>(fd);
}

// Whether `signal_number` waits to be taken by process `pid`.
bool SignalPending(pid_t pid, int signal_number) {
  const std::string status =
      ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (signal_number - 1);
  for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
    const size_t at = status.find(field);
    if (at == std::string::npos) continue;
    if (std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16) &
        bit) {
      return true;
    }
  }
  return false;
}

// What a companion wrote after SIGTERM came while it waited to write.
struct StoppedWrite {
  int status = -1;
  std::string waiting_fd_text;  // what that descriptor got past the filler
  std::string card_file;        // as it was while the companion waited
};

// Runs quillbox with `args` on `drive`, its descriptor `fd` (1 or 2) a pipe
// this test has filled, so that its first write there waits; once it waits,
// sends SIGTERM and reads the pipe to its end. Standard output, when it is
// not that pipe, goes to /dev/null.
StoppedWrite StopWhileWriting(const TempDrive& drive,
                              const std::vector<std::string>& args, int fd) {
  StoppedWrite result;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return result;
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, '.');
  size_t filled = 0;
  while (write(ends[1], filler.data(), filler.size()) > 0) {
    filled += filler.size();
  }
  fcntl(ends[1], F_SETFL, 0);
  const pid_t child = fork();
  if (child == 0) {
    setenv("QUILLBOX_DRIVE", drive.path().c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(ends[1], fd) < 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(QUILLBOX_PATH)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(QUILLBOX_PATH, argv.data());
    _exit(127);
  }
  close(ends[1]);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!BlockedWriting(child, fd) &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd none = {-1, 0, 0};
    poll(&none, 0, 5);
  }
  EXPECT_TRUE(BlockedWriting(child, fd)) << "it never waited to write";
  result.card_file = ReadFileBytes(drive.card_file());
  kill(child, SIGTERM);
  // Drained before the signal is taken, the pipe would let the write end.
  while (SignalPending(child, SIGTERM) &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd none = {-1, 0, 0};
    poll(&none, 0, 5);
  }
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
    got.append(buffer, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.waiting_fd_text = got.substr(std::min(filled, got.size()));
  return result;
}

// A signal that comes once the card file has been replaced can no longer
// leave it as it was: the import says the cards are in it. Its report is
// held up by a full standard error, so that the signal lands there.
TEST(ImportInputE2eTest, ASignalAfterTheReplacementSaysTheCardsAreIn) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("Old"));
  TempDir scratch;
  const std::string input = scratch / "new.csv";
  WriteFileBytes(input, "heading\nNew\n");
  const StoppedWrite run = StopWhileWriting(drive, {"import", input}, 2);
  const std::string all_in = MakeRecord("Old") + MakeRecord("New");
  EXPECT_EQ(run.card_file, all_in);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.waiting_fd_text.ends_with(
      "quillbox: import: stopped by SIGTERM after the cards were imported; "
      "they are in the card file\n"))
      << run.waiting_fd_text;
  EXPECT_EQ(ReadFileBytes(drive.card_file()), all_in);
}

// A write that waits on a reader gives up at the signal, where waiting on
// would keep the program past it.
TEST(ExportOutputE2eTest, ASignalStopsAWriteWaitingOnItsReader) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("Card"));
  TempDir scratch;
  const StoppedWrite run = StopWhileWriting(drive, {"export"}, 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.waiting_fd_text, "");
  EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord("Card"));
}

}  // namespace
}  // namespace quillbox::testing
