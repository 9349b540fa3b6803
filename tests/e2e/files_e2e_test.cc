// The card file in the surroundings it meets: closed standard descriptors, a
// file that is no file, a file system that cannot lock, and the order in
// which changes are made durable, seen from the real quillbox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/process_run.h"
#include "support/temp_dir.h"
#include "terminal/clock.h"

namespace quillbox::testing {
namespace {

// Cards whose text holds keys: read as keys, they would change the file.
std::string KeyLikeCards() {
  return MakeRecord("Call the plumber", " ", "C", "Mark Ed's P and S") +
         MakeRecord("Pack? Sort? Quit!", "X");
}

TEST(FilesE2eTest, ClosedStandardDescriptorsAreNeverTheCardFile) {
  const std::vector<std::vector<int>> closed_sets = {{0},       {0, 1}, {0, 2},
                                                     {0, 1, 2}, {1},    {1, 2}};
  for (const std::vector<int>& closed : closed_sets) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd);
    SCOPED_TRACE("closed: " + name);
    TempDrive drive;
    WriteFileBytes(drive.card_file(), KeyLikeCards());
    const bool stdin_closed =
        std::find(closed.begin(), closed.end(), 0) != closed.end();
    ProcessResult run = RunProcess(
        {QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}},
        stdin_closed ? std::nullopt : std::optional<std::string>(""), closed);
    // No key comes, so the program ends as "Q" does; but a final screen that
    // went nowhere is a failure.
    const bool stdout_closed =
        std::find(closed.begin(), closed.end(), 1) != closed.end();
    EXPECT_EQ(run.status, stdout_closed ? 1 : 0);
    EXPECT_EQ(ReadFileBytes(drive.card_file()), KeyLikeCards());
    EXPECT_EQ(EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"});
  }
}

// Once the program has settled: the report of a change it refused, and the
// end after a key.
void ExpectRefusedAndEnded(VtermTerminal& term) {
  term.Settle();
  EXPECT_NE(term.ScreenText().find("Path/File access error"), std::string::npos)
      << term.ScreenText();
  term.SendText(" ");
  EXPECT_EQ(term.WaitExit(), 1);
}

TEST(FilesE2eTest, ACardFileSavedOverWhileOpenIsNeverWrittenBlind) {
  // An editor or a sync tool saves by renaming a new file over the old one.
  TempDrive drive;
  WriteFileBytes(drive.card_file(), KeyLikeCards());
  VtermTerminal term({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  const std::string theirs = MakeRecord("Saved by another program");
  WriteFileBytes(drive.tessary() + "/saved", theirs);
  std::filesystem::rename(drive.tessary() + "/saved", drive.card_file());
  term.SendText("m");
  ExpectRefusedAndEnded(term);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs);
}

TEST(FilesE2eTest, ACardFileRewrittenInPlaceWhileOpenIsNeverWrittenBlind) {
  // cp onto the file or rsync --inplace keeps the inode and the length:
  // each command that stores the card on screen finds the other program's
  // card there and leaves it.
  const char* const commands[] = {"m", "r", "c", "eNew\r\r\r\r\r\r"};
  for (const char* keys : commands) {
    SCOPED_TRACE(keys);
    TempDrive drive;
    WriteFileBytes(drive.card_file(), KeyLikeCards());
    VtermTerminal term({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}});
    term.Settle();
    RewriteInPlace(drive.card_file(), MakeRecord("Rewritten in place"));
    const std::string theirs = ReadFileBytes(drive.card_file());
    term.SendText(keys);
    ExpectRefusedAndEnded(term);
    EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs);
  }
}

TEST(FilesE2eTest, AFileSizeLimitIsAFullDiskAndLeavesNoPartOfTheWrite) {
  // Each limit falls inside the record or copy that crosses it, so that the
  // write first comes back short and then is refused.
  const std::string cards = Cards(4) + MakeRecord("Drop", "X");
  std::string rows = "heading\r\n";
  for (int i = 0; i < 8; ++i) rows += "Row " + std::to_string(i) + "\r\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int limit;
  } cases[] = {
      {"add", {}, "Ax\r\r\r\r\r\r", 5 * 256 + 100},
      {"pack", {}, "pq", 3 * 256 + 100},
      {"sort", {}, "s", 3 * 256 + 100},
      {"import", {"import"}, rows, 3 * 256 + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive drive;
    WriteFileBytes(drive.card_file(), cards);
    std::vector<std::string> argv = {"/usr/bin/prlimit",
                                     "--fsize=" + std::to_string(c.limit),
                                     QUILLBOX_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult run =
        RunProcess(argv, {{"QUILLBOX_DRIVE", drive.path()}}, c.input);
    EXPECT_EQ(run.status, 1) << run.err;
    // The limit binds the screen's output file too: only the cause line is
    // sure to be there.
    const std::string cause = run.err.substr(0, run.err.find('\n'));
    EXPECT_TRUE(cause.ends_with(": File too large")) << run.err;
    EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);
    EXPECT_EQ(EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"});
  }
}

TEST(FilesE2eTest, ACardFilePastTheLargestIsRefusedOrReadWithAWarning) {
  // One card more than a card file holds, sparse. The browser (and so pack
  // and sort) and import refuse it at once; export and find read it, saying
  // so first, and are stopped once they have.
  TempDrive drive;
  const uintmax_t length = (uintmax_t{1} << 32) + 256;
  WriteFileBytes(drive.card_file(), "");
  std::error_code error;
  std::filesystem::resize_file(drive.card_file(), length, error);
  if (error) GTEST_SKIP() << "no sparse file of that size here";
  const std::string past =
      drive.card_file() + ": past the largest card file: 16,777,216 cards";
  const Environment environment = {{"QUILLBOX_DRIVE", drive.path()}};
  for (const std::string command : {"", "import"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> argv = {QUILLBOX_PATH};
    if (!command.empty()) argv.push_back(command);
    ProcessResult run = RunProcess(argv, environment, "heading\r\nNew\r\n");
    EXPECT_EQ(run.status, 1);
    const std::string prefix = command.empty() ? "" : command + ": ";
    EXPECT_EQ(run.err, "quillbox: " + prefix + past + "\n");
  }
  const std::vector<std::string> readers[] = {
      {"export", "--output", drive / "cards.csv"}, {"find", "Nobody"}};
  for (const std::vector<std::string>& reader : readers) {
    SCOPED_TRACE(reader[0]);
    std::vector<std::string> argv = {QUILLBOX_PATH};
    argv.insert(argv.end(), reader.begin(), reader.end());
    VtermTerminal term(argv, environment);
    // Wrapped at the terminal's edge wherever the path falls: compared
    // without the blanks.
    auto unspaced = [](std::string text) {
      std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
      return text;
    };
    const std::string warning =
        unspaced("quillbox: " + reader[0] + ": warning: " + past);
    const int64_t deadline = MonotonicMs() + 30000;
    while (unspaced(term.ScreenText()).find(warning) == std::string::npos) {
      ASSERT_LT(MonotonicMs(), deadline) << term.ScreenText();
      term.Update();
      usleep(1000);
    }
    term.Signal(SIGTERM);
    term.WaitExit();
  }
  EXPECT_EQ(std::filesystem::file_size(drive.card_file()), length);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
}

TEST(FilesE2eTest, OutputToAClosedDescriptorIsAFailure) {
  // Each writes to the descriptor that is closed, and must not call that
  // success.
  struct Case {
    std::vector<std::string> args;
    int closed;
  };
  const Case cases[] = {
      {{"--version"}, 1},
      {{"--help"}, 1},
      {{"export"}, 1},
      {{"check"}, 1},
      {{"find", "Pack"}, 1},
      // The warning about the short last record is all that goes to 2.
      {{"export", "--output", "cards.csv"}, 2},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    const std::string cards = KeyLikeCards() + (c.closed == 2 ? "short" : "");
    WriteFileBytes(drive.card_file(), cards);
    std::vector<std::string> argv = {QUILLBOX_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (c.args.size() == 3) argv.back() = drive / "cards.csv";
    ProcessResult run =
        RunProcess(argv, {{"QUILLBOX_DRIVE", drive.path()}}, "", {c.closed});
    EXPECT_EQ(run.status, c.args[0] == "find" ? 2 : 1)
        << c.args[0] << " with " << c.closed << " closed";
    EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);
  }
}

TEST(FilesE2eTest, CardFileThatIsNoFileIsRefusedAtOnce) {
  TempDrive drive;
  ASSERT_EQ(mkfifo(drive.card_file().c_str(), 0644), 0);
  ProcessResult run =
      RunProcess({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}}, "q");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Path/File access error in module QUILLBOX at "
                         "address 0002:004B"),
            std::string::npos)
      << run.out;

  // Nor do the commands that only read wait on it, or read a device for
  // ever.
  const std::string zero = drive / "zero";
  std::filesystem::create_symlink("/dev/zero", zero);
  for (const std::string& card_file : {drive.card_file(), zero}) {
    TempDrive reader;
    std::filesystem::create_symlink(card_file, reader.card_file());
    const std::vector<std::vector<std::string>> commands = {
        {"export"}, {"check"}, {"find", "x"}, {"--card", "1"}};
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> argv = {QUILLBOX_PATH};
      argv.insert(argv.end(), command.begin(), command.end());
      ProcessResult read =
          RunProcess(argv, {{"QUILLBOX_DRIVE", reader.path()}}, "");
      EXPECT_EQ(read.status, command[0] == "find" ? 2 : 1)
          << command[0] << " on " << card_file;
      EXPECT_NE(read.err.find("not a regular file"), std::string::npos)
          << read.err;
    }
  }
}

// The program with the logging shim preloaded; its log and environment.
class LoggedRun {
 public:
  LoggedRun() {
    environment_ = {{"QUILLBOX_DRIVE", drive_.path()},
                    {"QUILLBOX_SYSCALL_LOG", log_ / "calls"},
                    {"LD_PRELOAD", SYSCALL_LOG_PATH}};
    // A sanitizer's runtime must otherwise come first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment_.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                ":verify_asan_link_order=0"});
  }
  const TempDrive& drive() const { return drive_; }
  Environment& environment() { return environment_; }

  // The logged calls on the card directory, and the keys read, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    if (!FileExists(log_ / "calls")) return calls;
    std::string text = ReadFileBytes(log_ / "calls");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      if (line == "key" || line.find(drive_.tessary()) != std::string::npos) {
        // Paths relative to the drive, for readable failures.
        for (size_t p; (p = line.find(drive_.path())) != std::string::npos;) {
          line.erase(p, drive_.path().size());
        }
        calls.push_back(line);
      }
      at = end + 1;
    }
    return calls;
  }

 private:
  TempDrive drive_;
  TempDir log_;
  Environment environment_;
};

std::string Show(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += "  " + call + "\n";
  return text;
}

TEST(FilesE2eTest, WithoutALockItWorksAndSaysSo) {
  LoggedRun logged;
  WriteFileBytes(logged.drive().card_file(), MakeRecord("Card"));
  logged.environment().push_back(
      {"QUILLBOX_FLOCK_ERRNO", std::to_string(ENOLCK)});
  std::vector<std::pair<std::string, std::string>> environment(
      logged.environment().begin(), logged.environment().end());
  ProcessResult run = RunProcess({QUILLBOX_PATH}, environment, "mq");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadFileBytes(logged.drive().card_file()), MakeRecord("Card", "X"));
  EXPECT_EQ(run.err,
            "quillbox: worked without a lock on the card file: its file "
            "system cannot lock\n");
}

// A slow disk hides nothing a command has painted: the mark comes and goes
// while its sync still waits; a cleared card shows once it is written.
TEST(FilesE2eTest, WhatIsPaintedIsShownBeforeTheSync) {
  LoggedRun logged;
  WriteFileBytes(logged.drive().card_file(), MakeRecord("One"));
  const std::string hold = logged.drive() / "hold";
  logged.environment().push_back({"QUILLBOX_SYNC_HOLD", hold});
  VtermTerminal term({QUILLBOX_PATH}, logged.environment());
  term.Settle();
  const struct {
    const char* key;
    const char* text;
    bool during_sync, after;
  } steps[] = {{"m", "DEL", true, true},
               {"r", "DEL", false, false},
               {"c", "One", true, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    WriteFileBytes(hold, "");
    const size_t calls = logged.Calls().size();
    term.SendText(step.key);
    const int64_t deadline = MonotonicMs() + 30000;
    auto in_sync = [&] {
      std::vector<std::string> now = logged.Calls();
      return now.size() > calls &&
             now.back() == "fdatasync /Tessary/Quillbox.fil";
    };
    while (!in_sync()) {
      ASSERT_LT(MonotonicMs(), deadline)
          << "no sync began: " << Show(logged.Calls());
      usleep(1000);
    }
    term.Update();
    EXPECT_EQ(term.ScreenText().find(step.text) != std::string::npos,
              step.during_sync)
        << term.ScreenText();
    std::filesystem::remove(hold);
    term.Settle();
    EXPECT_EQ(term.ScreenText().find(step.text) != std::string::npos,
              step.after)
        << term.ScreenText();
  }
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(logged.drive().card_file()), MakeRecord(""));
}

TEST(FilesE2eTest, StoredCardIsOnDiskBeforeTheNextKey) {
  LoggedRun logged;
  WriteFileBytes(logged.drive().card_file(),
                 MakeRecord("One") + MakeRecord("Two"));
  VtermTerminal term({QUILLBOX_PATH}, logged.environment());
  term.Settle();
  for (const char* key : {"m", "=", "c", "r", "q"}) {
    term.SendText(key);
    term.Settle();
  }
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(logged.drive().card_file()),
            MakeRecord("One", "X") + MakeRecord(""));

  // Every write of the card file is followed by its sync before another
  // key is read.
  const std::vector<std::string> calls = logged.Calls();
  const std::string card = "pwrite /Tessary/Quillbox.fil";
  int writes = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] != card) continue;
    ++writes;
    size_t next = i + 1;
    while (next < calls.size() && calls[next] == card) ++next;
    EXPECT_TRUE(next < calls.size() &&
                calls[next] == "fdatasync /Tessary/Quillbox.fil")
        << "write " << writes << " is not synced first:\n"
        << Show(calls);
  }
  EXPECT_EQ(writes, 3) << Show(calls);  // mark, clear and recall
}

// Where `call` is in `calls` after `from`; calls.size() when it is not.
size_t Find(const std::vector<std::string>& calls, const std::string& call,
            size_t from = 0) {
  return std::find(calls.begin() + std::min(from, calls.size()), calls.end(),
                   call) -
         calls.begin();
}

TEST(FilesE2eTest, PackAndSortReplaceTheCardFileOnlyWithASyncedCopy) {
  struct Case {
    const char* key;
    const char* copy;
  } cases[] = {{"p", "/Tessary/tempfile.tmp"}, {"s", "/Tessary/Quillbox.wrk"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LoggedRun logged;
    WriteFileBytes(logged.drive().card_file(),
                   MakeRecord("b") + MakeRecord("Drop", "X") + MakeRecord("a"));
    VtermTerminal term({QUILLBOX_PATH}, logged.environment());
    term.Settle();
    term.SendText(c.key);
    term.Settle();
    term.SendText("q");
    EXPECT_EQ(term.WaitExit(), 0);

    // The copy's last write, its sync, the rename onto the card file, and
    // the sync of the directory that makes the rename last, in that order.
    const std::vector<std::string> calls = logged.Calls();
    const std::string copy = c.copy;
    size_t last_write = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == "pwrite " + copy ||
          calls[i] == "copy_file_range " + copy) {
        last_write = i;
      }
    }
    ASSERT_LT(last_write, calls.size()) << Show(calls);
    size_t synced = Find(calls, "fsync " + copy, last_write);
    const std::string onto = copy + " /Tessary/Quillbox.fil";
    size_t renamed = std::min({Find(calls, "exchange " + onto, last_write),
                               Find(calls, "renameat " + onto, last_write),
                               Find(calls, "rename " + onto, last_write)});
    size_t lasting = Find(calls, "fsync /Tessary", renamed);
    EXPECT_LT(synced, renamed) << Show(calls);
    EXPECT_LT(renamed, calls.size()) << Show(calls);
    EXPECT_LT(lasting, calls.size()) << Show(calls);
    // Only that sync of the directory protects anything.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync /Tessary"), 1)
        << Show(calls);
  }
}

TEST(FilesE2eTest, ASaveDuringThePacksRenameIsPutBack) {
  // An editor saves (mv to a backup, a new file in its place) while the
  // pack's rename is held. With the exchange the pack finds that save at its
  // work name, swaps it back and stops; without one, the look just before the
  // rename is all there is, and the pack goes through.
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "no exchange");
    LoggedRun logged;
    const TempDrive& drive = logged.drive();
    const std::string cards = MakeRecord("Keep") + MakeRecord("Drop", "X");
    WriteFileBytes(drive.card_file(), cards);
    const std::string hold = drive / "hold";
    WriteFileBytes(hold, "");
    logged.environment().push_back({"QUILLBOX_RENAME_HOLD", hold});
    if (!exchange)
      logged.environment().push_back({"QUILLBOX_NO_EXCHANGE", "1"});
    VtermTerminal term({QUILLBOX_PATH}, logged.environment());
    term.Settle();
    term.SendText("p");
    const std::string held = std::string("held ") +
                             (exchange ? "exchange" : "renameat") +
                             " /Tessary/tempfile.tmp /Tessary/Quillbox.fil";
    const int64_t deadline = MonotonicMs() + 30000;
    auto is_held = [&] {
      const std::vector<std::string> calls = logged.Calls();
      return Find(calls, held) < calls.size();
    };
    while (!is_held()) {
      ASSERT_LT(MonotonicMs(), deadline) << Show(logged.Calls());
      usleep(1000);
    }
    std::filesystem::rename(drive.card_file(), drive.card_file() + "~");
    const std::string theirs = MakeRecord("Saved meanwhile");
    WriteFileBytes(drive.card_file(), theirs);
    std::filesystem::remove(hold);
    term.Settle();
    if (exchange) {
      ExpectRefusedAndEnded(term);
      EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs);
    } else {
      term.SendText("q");
      EXPECT_EQ(term.WaitExit(), 0);
      EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord("Keep"));
    }
    EXPECT_EQ(ReadFileBytes(drive.card_file() + "~"), cards);
    EXPECT_EQ(EntryNames(drive.tessary()),
              (std::set<std::string>{"Quillbox.fil", "Quillbox.fil~"}));
  }
}

TEST(FilesE2eTest, ACardFileRewrittenInPlaceDuringASortIsLeftAsWritten) {
  // dd or rsync --inplace while the sort writes its copy: the copy holds the
  // old cards, and renamed in it would drop the new ones.
  LoggedRun logged;
  const TempDrive& drive = logged.drive();
  WriteFileBytes(drive.card_file(), MakeRecord("b") + MakeRecord("a"));
  AgeFile(drive.card_file());
  const std::string hold = drive / "hold";
  WriteFileBytes(hold, "");
  logged.environment().push_back({"QUILLBOX_FSYNC_HOLD", hold});
  VtermTerminal term({QUILLBOX_PATH}, logged.environment());
  term.Settle();
  term.SendText("s");
  const std::string held = "held fsync /Tessary/Quillbox.wrk";
  const int64_t deadline = MonotonicMs() + 30000;
  for (;;) {
    const std::vector<std::string> calls = logged.Calls();
    if (Find(calls, held) < calls.size()) break;
    ASSERT_LT(MonotonicMs(), deadline) << Show(calls);
    usleep(1000);
  }
  RewriteInPlace(drive.card_file(), MakeRecord("d") + MakeRecord("c"));
  const std::string theirs = ReadFileBytes(drive.card_file());
  std::filesystem::remove(hold);
  ExpectRefusedAndEnded(term);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
}

TEST(FilesE2eTest, AWorkNameMadeAgainAndAgainIsGivenUp) {
  // Another program puts a link back at the pack's work name each time it
  // is removed: after three removals the pack stops, and the link's target
  // is never written.
  LoggedRun logged;
  const TempDrive& drive = logged.drive();
  const std::string cards = MakeRecord("Keep") + MakeRecord("Drop", "X");
  WriteFileBytes(drive.card_file(), cards);
  const std::string victim = drive / "precious.txt";
  WriteFileBytes(victim, "precious");
  const std::string work = drive.tessary() + "/tempfile.tmp";
  std::filesystem::create_symlink(victim, work);
  logged.environment().push_back({"QUILLBOX_REPLANT", victim});
  VtermTerminal term({QUILLBOX_PATH}, logged.environment());
  term.Settle();
  term.SendText("p");
  term.Settle();
  EXPECT_NE(term.ScreenText().find("Permission denied"), std::string::npos)
      << term.ScreenText();
  term.SendText(" ");
  EXPECT_EQ(term.WaitExit(), 1);
  const std::vector<std::string> calls = logged.Calls();
  EXPECT_EQ(
      std::count(calls.begin(), calls.end(), "unlinkat /Tessary/tempfile.tmp"),
      3)
      << Show(calls);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);
  EXPECT_EQ(ReadFileBytes(victim), "precious");
}

TEST(FilesE2eTest, PackCopiesInTheKernelOrElseThroughABuffer) {
  // Runs of kept cards long enough for the kernel, between marked ones.
  std::string before, after;
  for (int i = 0; i < 2000; ++i) {
    const bool marked = i % 700 == 5;
    std::string record =
        MakeRecord("Card " + std::to_string(i), marked ? "X" : " ");
    before += record;
    if (!marked) after += record;
  }
  struct Case {
    const char* name;
    const char* refusal;  // errno of copy_file_range, or none
  } cases[] = {{"copied in the kernel", nullptr},
               {"other file systems", "18"},    // EXDEV
               {"no such call", "38"},          // ENOSYS
               {"not supported", "95"},         // EOPNOTSUPP
               {"not for these files", "22"}};  // EINVAL
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedRun logged;
    WriteFileBytes(logged.drive().card_file(), before);
    if (c.refusal) {
      logged.environment().push_back({"QUILLBOX_COPY_RANGE_ERRNO", c.refusal});
    }
    std::vector<std::pair<std::string, std::string>> environment(
        logged.environment().begin(), logged.environment().end());
    ProcessResult run = RunProcess({QUILLBOX_PATH}, environment, "pq");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(ReadFileBytes(logged.drive().card_file()) == after);
    EXPECT_EQ(EntryNames(logged.drive().tessary()),
              std::set<std::string>{"Quillbox.fil"});
    const std::vector<std::string> calls = logged.Calls();
    const auto tried = std::count(calls.begin(), calls.end(),
                                  "copy_file_range /Tessary/tempfile.tmp");
    // Refused once, never asked again.
    if (c.refusal) {
      EXPECT_EQ(tried, 1) << Show(calls);
    } else {
      EXPECT_GE(tried, 2) << Show(calls);
    }
  }
}

TEST(FilesE2eTest, WithoutUnnamedFilesACopyBesideALinkTakesANameOfItsOwn) {
  LoggedRun logged;
  TempDir elsewhere;
  const std::string cards = MakeRecord("Drop", "X") + MakeRecord("Keep");
  WriteFileBytes(elsewhere / "cards", cards);
  std::filesystem::create_symlink(elsewhere / "cards",
                                  logged.drive().card_file());
  for (const char* name : {"Quillbox.imp", "tempfile.tmp"}) {
    WriteFileBytes(elsewhere / name, "notes");
  }
  logged.environment().push_back({"QUILLBOX_NO_TMPFILE", "1"});
  const std::vector<std::pair<std::string, std::string>> environment(
      logged.environment().begin(), logged.environment().end());
  ProcessResult imported =
      RunProcess({QUILLBOX_PATH, "import"}, environment, "heading\nNew\n");
  EXPECT_EQ(imported.status, 0) << imported.err;
  ProcessResult packed = RunProcess({QUILLBOX_PATH}, environment, "p");
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(ReadFileBytes(elsewhere / "cards"),
            MakeRecord("Keep") + MakeRecord("New"));
  EXPECT_EQ(EntryNames(elsewhere.path()),
            (std::set<std::string>{"cards", "Quillbox.imp", "tempfile.tmp"}));
}

TEST(FilesE2eTest, ADirectorySyncFailedAfterTheRenameSaysTheFileIsNew) {
  // Retried, an import would add its cards twice: the line must say that
  // the card file already is the new one.
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::string after;
    std::string said;
  };
  const Case cases[] = {
      {{"import"},
       "heading\nNew\n",
       MakeRecord("Old", "X") + MakeRecord("New"),
       "quillbox: import: the cards were imported, but the directory could "
       "not be synced: Input/output error\n"},
      {{},
       "p",
       "",
       "Tessary/Quillbox.fil: replaced by its new copy, but the directory "
       "could not be synced: Input/output error\n"},
  };
  for (const Case& c : cases) {
    LoggedRun logged;
    WriteFileBytes(logged.drive().card_file(), MakeRecord("Old", "X"));
    logged.environment().push_back({"QUILLBOX_DIR_FSYNC_ERRNO", "5"});
    const std::vector<std::pair<std::string, std::string>> environment(
        logged.environment().begin(), logged.environment().end());
    std::vector<std::string> argv = {QUILLBOX_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult run = RunProcess(argv, environment, c.keys);
    EXPECT_EQ(run.status, 1) << c.keys;
    EXPECT_TRUE(run.err.ends_with(c.said)) << run.err;
    EXPECT_EQ(ReadFileBytes(logged.drive().card_file()), c.after) << c.keys;
    EXPECT_EQ(EntryNames(logged.drive().tessary()),
              std::set<std::string>{"Quillbox.fil"});
  }
}

TEST(FilesE2eTest, ExportReplacesItsFileOnlyWithASyncedCopy) {
  LoggedRun logged;
  WriteFileBytes(logged.drive().card_file(), MakeRecord("a"));
  const std::string output = logged.drive().tessary() + "/cards.csv";
  WriteFileBytes(output, "old export");
  std::vector<std::pair<std::string, std::string>> environment(
      logged.environment().begin(), logged.environment().end());
  ProcessResult run = RunProcess({QUILLBOX_PATH, "export", "--output", output},
                                 environment, "");
  ASSERT_EQ(run.status, 0) << run.err;

  // The copy's last write, its sync, the rename onto the file and the sync
  // of the directory, in that order.
  const std::vector<std::string> calls = logged.Calls();
  const std::string work = "/Tessary/.cards.csv.";
  size_t last_write = calls.size();
  std::string copy;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].starts_with("write " + work)) {
      last_write = i;
      copy = calls[i].substr(6);
    }
  }
  ASSERT_LT(last_write, calls.size()) << Show(calls);
  size_t synced = Find(calls, "fsync " + copy, last_write);
  size_t renamed =
      Find(calls, "rename " + copy + " /Tessary/cards.csv", last_write);
  size_t lasting = Find(calls, "fsync /Tessary", renamed);
  EXPECT_LT(synced, renamed) << Show(calls);
  EXPECT_LT(renamed, calls.size()) << Show(calls);
  EXPECT_LT(lasting, calls.size()) << Show(calls);
}

}  // namespace
}  // namespace quillbox::testing
