// The commands beside the browser, run as real processes on real card files:
// refusals that change nothing, the lock against an open browser, kill -9 in
// the middle of an import, find's statuses and the browser opened at a card.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/process_run.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"

namespace quillbox::testing {
namespace {

using Args = std::vector<std::string>;

// `args` is taken by value so that the program's path can be put in front of it. Unless a test
// gives `input`, standard input is empty, so a command that reads it comes to its end at once.
ProcessResult Quillbox(const TempDrive& drive, Args args,
                       std::optional<std::string> input = std::string()) {
  args.insert(args.begin(), QUILLBOX_PATH);
  return RunProcess(args, {{"QUILLBOX_DRIVE", drive.path()}}, input);
}

// Counts line ends, so a last line without one is not counted.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Two whole records, 512 bytes. The first is marked and has a code; the second has a blank mark
// and no code, which gives check one mark to count and find an empty last column to print.
const std::string kCards = MakeRecord("Smith, Anna", "X", "G1", "Acme") +
                           MakeRecord("Jones", " ", "", "High St");

TEST(CompanionsE2eTest, EveryImportErrorLeavesTheCardFileAsItWas) {
  // Each fault comes after good cards, so that a half-done import would show.
  const std::string good = "heading,code\r\nOne,1\r\nTwo,2\r\n";
  // `args` follow "import" on the command line, `input` is its standard input, and `message` is a
  // part of the error that tells this fault from the others.
  const struct {
    Args args;
    std::string input;
    std::string message;
  } cases[] = {
      {{}, good + std::string(51, 'x') + ",3\r\n", "line 4: field heading"},
      {{}, good + "Three,\xE2\x82\xAC\r\n", "(U+20AC) has no code page 437"},
      {{}, "heading,phone\r\nOne,1\r\n", "column 2 \"phone\" names no card"},
      {{}, good + "\"Three,3\r\n", "no closing quote"},
      {{}, good + "\"Th\"ree,3\r\n", "text after the closing quote"},
      {{},
       good + "Thr\xC3\x28"
              "e,3\r\n",
       "is not UTF-8"},
      {{"--format", "json"},
       "[{\"heading\":\"One\"},{\"heading\":}]",
       "not valid JSON"},
      // Without its column the rows are not read: no problem of theirs.
      {{"--columns", "heading=Name"},
       good + "\"Three,3\r\n",
       "no column \"Name\""},
      {{"no-such-file.csv"}, "", "cannot open no-such-file.csv"},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    WriteFileBytes(drive.card_file(), kCards);
    Args args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = Quillbox(drive, args, c.input);
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The problem, and what it means for the import; a header shown in
    // the problem takes lines of its own.
    int said = 0;
    // Counts the lines that begin with "quillbox:". The first pass tests position 0; later ones
    // step from a line end to the character after it. With "quillbox: a\nx\n" the positions tested
    // are 0, 12 and 14, and the count is 1. Position 14 is the end of the text, where compare is
    // still allowed and finds no match.
    for (size_t at = 0; at != std::string::npos;
         at = result.err.find('\n', at)) {
      if (at > 0) ++at;
      said += result.err.compare(at, 9, "quillbox:") == 0;
    }
    EXPECT_LE(said, 2) << result.err;
    EXPECT_EQ(ReadFileBytes(drive.card_file()), kCards) << c.message;
    // The exact set of names also shows that no work file stays behind after a failure.
    EXPECT_EQ(EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"});
  }

  // Where there was no card file, a failed or empty import leaves none.
  TempDrive empty;
  // An open quote and an input with nothing in it, not even a header, both fail. A header without
  // rows is a valid import of no cards and ends with 0, yet it must not create a card file either.
  for (const std::string& input : {good + "\"Three\r\n", std::string()}) {
    EXPECT_EQ(Quillbox(empty, {"import"}, input).status, 1);
    EXPECT_EQ(Quillbox(empty, {"import"}, "heading\r\n").status, 0);
    EXPECT_TRUE(EntryNames(empty.tessary()).empty());
  }

  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  // Faults in the command line itself end with 2 and show the usage, unlike faults in the data,
  // which end with 1. The input is a good one, so the arguments alone can be the cause. The second
  // case names standard input twice.
  for (const Args& args : {Args{"import", "--bogus"}, Args{"import", "-", "-"},
                           Args{"import", "--format", "xml"},
                           Args{"import", "--columns", "phone=Phone"}}) {
    ProcessResult result = Quillbox(drive, args, good);
    EXPECT_EQ(result.status, 2) << args.back();
    EXPECT_NE(result.err.find("usage: quillbox import"), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(drive.card_file()), kCards);
}

TEST(CompanionsE2eTest, ImportKeepsTheModeAndNeedsTheDirectory) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  // A mode that a newly created file would hardly get by default, so an import that puts a new
  // file in place without carrying the old mode over is noticed.
  ASSERT_EQ(chmod(drive.card_file().c_str(), 0604), 0);
  ProcessResult result = Quillbox(drive, {"import"}, "heading\nNew\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(drive.card_file()), kCards + MakeRecord("New"));
  struct stat info;
  ASSERT_EQ(stat(drive.card_file().c_str(), &info), 0);
  // The mask drops the file type, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 0777, 0604u);

  // A card file that is a link stays one; the file it names gets the cards.
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "cards", kCards);
  // The card file is moved behind a symlink to another directory, so the import has to work on the
  // link's target and in the target's directory.
  ASSERT_EQ(unlink(drive.card_file().c_str()), 0);
  ASSERT_EQ(symlink((elsewhere / "cards").c_str(), drive.card_file().c_str()),
            0);
  EXPECT_EQ(Quillbox(drive, {"import"}, "heading\nNew\n").status, 0);
  // lstat looks at the link itself; stat would follow it and report a regular file even with the
  // link in place.
  ASSERT_EQ(lstat(drive.card_file().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFileBytes(elsewhere / "cards"), kCards + MakeRecord("New"));
  // Beside the file it names, the files of other programs are theirs, and
  // the import leaves nothing of its own.
  for (const char* name : {"QUILLBOX.IMP", "Quillbox.imp", "TempFile.TMP"}) {
    WriteFileBytes(elsewhere / name, "notes");
  }
  EXPECT_EQ(Quillbox(drive, {"import"}, "heading\nNewer\n").status, 0);
  EXPECT_EQ(EntryNames(elsewhere.path()),
            (std::set<std::string>{"cards", "QUILLBOX.IMP", "Quillbox.imp",
                                   "TempFile.TMP"}));
  EXPECT_EQ(ReadFileBytes(elsewhere / "Quillbox.imp"), "notes");
  // A left-over work file of a run that never finished is for check to
  // name; nothing removes it.
  WriteFileBytes(elsewhere / ".cards.Xy12Zq", "left");
  // The left-over name is a dot, the target's name, a dot and six characters. It lies beside the
  // file the link names, not beside the link, so check has to follow the link to find it.
  result = Quillbox(drive, {"check"});
  EXPECT_NE(result.out.find("left-over work file: " + elsewhere.path() +
                            "/.cards.Xy12Zq"),
            std::string::npos)
      << result.out;

  // A drive without the card directory. Every command is to name the missing path in one line and
  // leave the drive empty, with no directory made on the way.
  TempDir no_tessary;
  const std::string tessary = no_tessary / "Tessary";
  for (const Args& args :
       {Args{"import"}, Args{"export"}, Args{"check"}, Args{"find", "x"}}) {
    Args argv = args;
    argv.insert(argv.begin(), QUILLBOX_PATH);
    result =
        RunProcess(argv, {{"QUILLBOX_DRIVE", no_tessary.path()}}, "heading\n");
    // Status 1 from find means that no card matched, so its failures need 2; the other commands
    // fail with 1.
    EXPECT_EQ(result.status, args[0] == "find" ? 2 : 1) << args[0];
    EXPECT_EQ(result.err, "quillbox: " + args[0] + ": " + tessary +
                              ": no such directory; create it with: mkdir " +
                              tessary + "\n");
  }
  EXPECT_TRUE(EntryNames(no_tessary.path()).empty());
}

TEST(CompanionsE2eTest, ExportNeverWritesOverTheCardFile) {
  TempDrive drive;
  TempDir elsewhere;
  WriteFileBytes(elsewhere / "cards", kCards);
  ASSERT_EQ(symlink((elsewhere / "cards").c_str(), drive.card_file().c_str()),
            0);
  // A second hard link has a path of its own and is no symlink, so neither comparing names nor
  // following links would show that it is the card file.
  ASSERT_EQ(link((elsewhere / "cards").c_str(), (elsewhere / "other").c_str()),
            0);
  // Any name for it, and the names pack, sort and import use beside it.
  for (const std::string& output :
       {drive.card_file(), drive.tessary() + "/QUILLBOX.FIL",
        drive.path() + "/Tessary/../Tessary/Quillbox.fil", elsewhere / "cards",
        elsewhere / "other", drive.tessary() + "/tempfile.tmp",
        drive.tessary() + "/Quillbox.WRK", drive.tessary() + "/quillbox.imp",
        elsewhere / ".cards.AbC123"}) {
    // Names that differ in case only are refused too, and so are work file names at which nothing
    // exists yet. The last one in the list has the form of a work file beside the link's target.
    ProcessResult refused = Quillbox(drive, {"export", "--output", output});
    EXPECT_EQ(refused.status, 1) << output;
    EXPECT_NE(refused.err.find("is the card file"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFileBytes(elsewhere / "cards"), kCards);
  }
  // A refused export must not have created any of the names it was given, in either directory.
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
  EXPECT_EQ(EntryNames(elsewhere.path()),
            (std::set<std::string>{"cards", "other"}));
  // An ordinary name in the same directory as the cards is accepted, so the refusals above go by
  // the file and not by its directory.
  EXPECT_EQ(
      Quillbox(drive, {"export", "--output", elsewhere / "cards.csv"}).status,
      0);
}

// What export writes to standard output for `cards`, run on a drive of its own. Tests compare
// other ways of writing with this text, so they need not spell out the CSV format.
std::string Exported(const std::string& cards) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), cards);
  return Quillbox(drive, {"export"}).out;
}

// What must stay the same about a name when an export writes through it. `type` is the whole
// st_mode, so a change of permissions counts as a change too.
struct FileKind {
  mode_t type;
  dev_t device;
  std::string link;  // a symlink's target
  bool operator==(const FileKind&) const = default;
};

// A name that does not exist gives an empty FileKind. lstat keeps a symlink from being followed.
// readlink fails on anything else, which leaves `link` empty, and it adds no terminator, so the
// string is cut to the length returned.
FileKind KindOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  std::string link(4096, '\0');
  const ssize_t length = readlink(path.c_str(), link.data(), link.size());
  link.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return {info.st_mode, info.st_rdev, link};
}

TEST(CompanionsE2eTest, ExportWritesThroughWhatIsNotARegularFile) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  const std::string csv = Exported(kCards);
  TempDir dir;
  WriteFileBytes(dir / "target.csv", "old\n");
  // A relative target is looked up from the link's own directory, so this link leads to dir /
  // "target.csv" wherever the program is run.
  ASSERT_EQ(symlink("target.csv", (dir / "link.csv").c_str()), 0);
  // Names for standard output are links made here: a program that replaced
  // them would replace nothing of the machine's.
  ASSERT_EQ(symlink("/dev/stdout", (dir / "stdout").c_str()), 0);
  ASSERT_EQ(symlink("/dev/fd/1", (dir / "fd1").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", (dir / "proc1").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  // A device that takes all it is given, as /dev/null does.
  const bool root = geteuid() == 0;
  std::vector<std::string> names = {"link.csv", "stdout", "fd1", "proc1",
                                    "fifo"};
  if (root) {
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    names.push_back("null");
  }
  std::vector<FileKind> kinds;
  // Taken before the first export and in the order of `names`, so that the loop near the end can
  // compare them by index.
  for (const std::string& name : names) kinds.push_back(KindOf(dir / name));

  // Through a link, its target is replaced; the link stays.
  EXPECT_EQ(Quillbox(drive, {"export", "--output", dir / "link.csv"}).status,
            0);
  EXPECT_EQ(ReadFileBytes(dir / "target.csv"), csv);

  // The reader is there first, so the export need not wait for it; what it
  // wrote stays in the pipe.
  const int fifo = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  EXPECT_EQ(Quillbox(drive, {"export", "--output", dir / "fifo"}).status, 0);
  // Room for one byte more than expected, so that extra output shows up as a difference. A failed
  // read gives -1, which is raised to 0 and so compares as empty text.
  std::string from_fifo(csv.size() + 1, '\0');
  from_fifo.resize(
      std::max<ssize_t>(0, read(fifo, from_fifo.data(), from_fifo.size())));
  close(fifo);
  EXPECT_EQ(from_fifo, csv);

  if (root) {
    ProcessResult null = Quillbox(drive, {"export", "--output", dir / "null"});
    EXPECT_EQ(null.status, 0) << null.err;
  }
  // Standard output by any of its names, appended to where the shell
  // appends, and for anyone.
  for (const char* name : {"stdout", "fd1", "proc1"}) {
    // The link leads to the program's own standard output, which RunProcess collects, so the text
    // must arrive there and not in a file that took the link's place.
    ProcessResult piped = Quillbox(drive, {"export", "--output", dir / name});
    EXPECT_EQ(piped.out, csv) << name;
  }
  WriteFileBytes(dir / "appended", "before\n");
  // The run below has no root rights, so another user must be able to append to this file and,
  // with the directory's mode set next, to reach it at all.
  ASSERT_EQ(chmod((dir / "appended").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(testing::CanRunUnprivileged(drive));
  // The function returns an empty string for success and otherwise the error text. In the shell
  // command, $0 is the program, $1 the output name and $2 the file the shell opens for appending.
  // Opening the name afresh and truncating it would lose "before".
  testing::ExpectUnprivileged([&] {
    ProcessResult appended = RunProcess(
        {"/bin/sh", "-c", "exec \"$0\" export --output \"$1\" >>\"$2\"",
         QUILLBOX_PATH, dir / "stdout", dir / "appended"},
        {{"QUILLBOX_DRIVE", drive.path()}}, std::string());
    return appended.status == 0 ? std::string() : appended.err;
  });
  EXPECT_EQ(ReadFileBytes(dir / "appended"), "before\n" + csv);

  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_TRUE(KindOf(dir / names[k]) == kinds[k]) << names[k] << " changed";
  }
  // Each name made here and nothing else: a work file left by one of the exports would show as an
  // extra entry.
  std::set<std::string> entries(names.begin(), names.end());
  entries.insert({"target.csv", "appended"});
  EXPECT_EQ(EntryNames(dir.path()), entries);
}

TEST(CompanionsE2eTest, AFailedExportLeavesItsOutputAsItWas) {
  TempDrive drive;
  // Enough cards to take the export past the limit set below. Going past it raises SIGXFSZ, which
  // would kill the program; the trap ignores the signal, and an ignored signal stays ignored
  // across exec, so the write itself fails instead.
  WriteFileBytes(drive.card_file(), Cards(100));
  TempDir dir;
  WriteFileBytes(dir / "cards.csv", "old\n");
  // Past a file-size limit of 512 bytes the write is refused.
  ProcessResult limited = RunProcess(
      {"/bin/sh", "-c",
       "trap '' XFSZ; ulimit -f 1; exec \"$0\" export --output \"$1\"",
       QUILLBOX_PATH, dir / "cards.csv"},
      {{"QUILLBOX_DRIVE", drive.path()}}, std::string());
  EXPECT_EQ(limited.status, 1);
  EXPECT_NE(limited.err.find("File too large"), std::string::npos)
      << limited.err;
  // The unfinished output must be gone and the old file still whole, so the new text cannot have
  // been written straight into cards.csv.
  EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"cards.csv"});
  EXPECT_EQ(ReadFileBytes(dir / "cards.csv"), "old\n");
}

// Bytes a terminal acts on: ESC's CSI and OSC (the clipboard), BEL, DEL, CSI
// as a C1 character and as a raw byte, and a byte of no UTF-8.
const std::string kActsOnTerminal =
    "\x1b[2J\x1b]52;c;QQ==\a\x7f\xc2\x9b\x9b\xff";

TEST(CompanionsE2eTest, MessagesQuoteOutsideTextSafely) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  // The same bytes go through each place in the table where text from outside gets into a message:
  // option names and values, file names, header cells, JSON keys, search words and the drive's
  // path.
  const std::string& bad = kActsOnTerminal;
  const std::string missing_drive = drive / bad;
  const struct {
    Args args;
    std::string input;
    std::string drive;  // the drive's own when empty
  } cases[] = {
      {{"export", "--" + bad}, "", ""},
      {{"check", bad}, "", ""},
      {{"export", "--format", bad}, "", ""},
      {{"export", "--output", missing_drive + "/x"}, "", ""},
      {{"import", drive / bad}, "", ""},
      {{"import", "--delimiter", bad}, "", ""},
      {{"import", "--encoding", bad}, "heading\nx\n", ""},
      {{"import", "--columns", "heading=" + bad}, "heading\nx\n", ""},
      // The header's cells go with the first problem.
      {{"import", "--columns", "heading=Name"}, "heading," + bad + "\nx\n", ""},
      {{"import", "--format", "json"},
       "[{\"heading\": \"a\", \"\\u001b]52;c;\\u0007\": 1}]",
       ""},
      {{"find", bad}, "", ""},
      {{"--card", bad}, "", ""},
      {{"check"}, "", missing_drive},
      // The browser's cause line, after its screen.
      {{}, "Q", missing_drive},
  };
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.begin(), QUILLBOX_PATH);
    ProcessResult result = RunProcess(
        args, {{"QUILLBOX_DRIVE", c.drive.empty() ? drive.path() : c.drive}},
        c.input);
    const std::string what = args.size() > 1 ? args[1] : "the browser";
    // The literal four characters \x1B: the escape byte must be shown in readable form, not just
    // dropped.
    EXPECT_NE(result.err.find("\\x1B"), std::string::npos)
        << what << ": " << result.err;
    // What is left is ASCII text and the line ends.
    for (char c : result.err) {
      // char may be signed, and then a byte such as 0x9B would be negative; as unsigned it is 155
      // and fails the range test as it should. DEL, 0x7F, is left out by the upper bound.
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7f))
          << what << ": byte " << static_cast<int>(byte) << " in "
          << ::testing::PrintToString(result.err);
    }
  }
}

TEST(CompanionsE2eTest, ImportIsRefusedWhileTheBrowserIsOpen) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};
  VtermTerminal browser({QUILLBOX_PATH}, environment);
  // The browser must have taken the lock before the import is tried; without this wait the two
  // would race.
  browser.Settle();

  ProcessResult refused = Quillbox(drive, {"import"}, "heading\nNew\n");
  EXPECT_EQ(refused.status, 1);
  // The message names the process that holds the lock, so the user can tell which one to close.
  EXPECT_NE(refused.err.find("another quillbox (pid " +
                             std::to_string(browser.pid()) + ")"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Lines(refused.err), 1);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), kCards);
  // Reading needs no lock.
  EXPECT_EQ(Quillbox(drive, {"find", "jones"}).out, "2\tJones\t\n");

  // Once the browser has ended, the same import goes through, so the lock does not outlive its
  // holder.
  browser.SendText("q");
  EXPECT_EQ(browser.WaitExit(), 0);
  EXPECT_EQ(Quillbox(drive, {"import"}, "heading\nNew\n").status, 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), kCards + MakeRecord("New"));
}

// Starts the import with `csv` as its standard input and returns its pid;
// its standard error goes to `err`.
pid_t StartImport(const TempDrive& drive, const std::string& csv,
                  const std::string& err = "/dev/null") {
  // Forked by hand because the callers need the pid while the import is still running, to send it
  // signals; RunProcess hands back a finished result.
  pid_t child = fork();
  if (child == 0) {
    setenv("QUILLBOX_DRIVE", drive.path().c_str(), 1);
    int in = open(csv.c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || null < 0 || errors < 0 || dup2(in, 0) < 0 ||
        dup2(null, 1) < 0 || dup2(errors, 2) < 0) {
      // _exit keeps a failed child from returning into the test code and from flushing output
      // buffers copied from the parent. 126 and 127 tell a failed redirection from a program that
      // could not be started.
      _exit(126);
    }
    // execl takes a variable number of arguments, so the closing null needs its pointer type
    // spelled out.
    execl(QUILLBOX_PATH, QUILLBOX_PATH, "import", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Returns the raw status from waitpid, to be read with WIFSIGNALED or WEXITSTATUS; 0 stands for a
// normal exit with status 0. A wait broken off by a signal to the test itself is started again.
int Wait(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A CSV file of many cards, and the card file before and after importing it.
struct LargeImport {
  // Builds the CSV text and the records expected from it side by side. 200,000 cards add
  // 51,200,000 bytes to the card file, which makes the import last long enough to be interrupted.
  LargeImport() {
    std::string text = "heading,line1,code\n";
    std::string added;
    for (int i = 0; i < 200000; ++i) {
      const std::string n = std::to_string(i);
      // A code holds five characters, so larger numbers are cut here: card 123456 gets the code
      // 12345. Without the cut the import would refuse the row as too long.
      text += "Card " + n + ",line of card " + n + "," + n.substr(0, 5) + "\n";
      added +=
          MakeRecord("Card " + n, " ", n.substr(0, 5), "line of card " + n);
    }
    WriteFileBytes(csv, text);
    new_file = old_file + added;
  }
  // Members are initialised in the order they stand here and before the constructor's body runs,
  // so `scratch` must come before `csv`, and `csv` and `old_file` are ready when the body uses
  // them.
  TempDir scratch;
  const std::string csv = scratch / "cards.csv";
  const std::string old_file = kCards;
  std::string new_file;
};

TEST(CompanionsE2eTest, KillDuringALargeImportLeavesTheOldFileOrTheNew) {
  const LargeImport large;
  const std::string& csv = large.csv;
  const std::string& old_file = large.old_file;
  const std::string& new_file = large.new_file;

  // How long a whole import takes here, to kill it at points along the way.
  TempDrive timing;
  WriteFileBytes(timing.card_file(), old_file);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartImport(timing, csv)), 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(ReadFileBytes(timing.card_file()), new_file);

  TempDrive drive;
  int killed_midway = 0;
  for (int step = 0; step < 10; ++step) {
    WriteFileBytes(drive.card_file(), old_file);
    pid_t child = StartImport(drive, csv);
    // The delay grows by an eighth of the measured time: step 0 kills at once, step 4 about
    // halfway, and steps 8 and 9 at or after the expected end. The card file is written anew for
    // each step, so every kill meets the same start.
    std::this_thread::sleep_for(whole * step / 8);
    // The child has not been waited for yet, so its pid still belongs to it even if the import is
    // already over; the signal then has no effect.
    kill(child, SIGKILL);
    const int status = Wait(child);
    // An import that finished before the kill exits normally and is not counted.
    if (WIFSIGNALED(status)) ++killed_midway;
    const std::string after = ReadFileBytes(drive.card_file());
    EXPECT_TRUE(after == old_file || after == new_file)
        << "step " << step << ": " << after.size() << " bytes";
  }
  // Without at least one real kill the loop would only have compared finished imports.
  EXPECT_GT(killed_midway, 0);
  // A work file a kill left behind is no obstacle to the next import.
  WriteFileBytes(drive.card_file(), old_file);
  ASSERT_EQ(Wait(StartImport(drive, csv)), 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), new_file);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
}

TEST(CompanionsE2eTest, ASignalDuringAnImportEndsItCleanly) {
  const LargeImport large;
  const std::string err = large.scratch / "err";
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // sigabbrev_np gives the name without its prefix, such as INT.
    const std::string name = std::string("SIG") + sigabbrev_np(signal_number);
    TempDrive drive;
    WriteFileBytes(drive.card_file(), large.old_file);
    pid_t child = StartImport(drive, large.csv, err);
    // Once the work file is there, the import is under way.
    siginfo_t ended{};
    // A second name beside the card file is the work file. The loop also ends if the import is
    // over before the file was seen. WNOHANG makes waitid return at once, with si_pid at 0 while
    // the child still runs, and WNOWAIT leaves an ended child for Wait to collect.
    while (EntryNames(drive.tessary()).size() < 2 &&
           waitid(P_PID, child, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == 0) {
      std::this_thread::yield();
    }
    kill(child, signal_number);
    const int status = Wait(child);
    // The program must catch the signal and exit by itself; being killed by it would leave no
    // chance to clean up or to say what became of the cards.
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << name;
    const std::string after = ReadFileBytes(drive.card_file());
    const std::string said = ReadFileBytes(err);
    // The signal may arrive before or after the new file takes the old one's place, and either is
    // right as long as the message agrees with the file. Before, the message is all that was said;
    // after, other text may come ahead of it, so only the end is compared.
    if (after == large.old_file) {
      EXPECT_EQ(said, "quillbox: import: stopped by " + name +
                          "; the card file is as it was\n");
    } else {
      EXPECT_EQ(after, large.new_file) << name;
      EXPECT_TRUE(said.ends_with("quillbox: import: stopped by " + name +
                                 " after the cards were imported; they are "
                                 "in the card file\n"))
          << said;
    }
    EXPECT_EQ(EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"})
        << name;
  }
}

TEST(CompanionsE2eTest, FormatsGoByTheirOtherNamesToo) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  for (const auto& [name, other] :
       {std::pair{"vcard", "vcf"}, std::pair{"jsonl", "ndjson"}}) {
    const ProcessResult text = Quillbox(drive, {"export", "--format", name});
    ASSERT_EQ(text.status, 0) << text.err;
    // Both names of a format must give the same bytes, and the output of one is then read back
    // under the other.
    EXPECT_EQ(Quillbox(drive, {"export", "--format", other}).out, text.out);
    TempDrive into;
    const ProcessResult read =
        Quillbox(into, {"import", "--format", other}, text.out);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(ReadFileBytes(into.card_file()).size(), 2u * 256) << other;
    // A file's name in that other name is known too.
    const std::string file = into / ("cards." + std::string(other));
    WriteFileBytes(file, text.out);
    EXPECT_EQ(Quillbox(into, {"import", file}).status, 0) << other;
    EXPECT_EQ(ReadFileBytes(into.card_file()).size(), 4u * 256) << other;
  }
}

TEST(CompanionsE2eTest, FindAnswersAsGrepDoes) {
  TempDrive drive;
  // Card text is code page 437: \x81 is ü, \341 is ß and \345 is σ. The octal form matters for ß,
  // since an octal escape stops after three digits, while \xE1 followed by e would be read as one
  // longer hex number.
  WriteFileBytes(drive.card_file(),
                 kCards + MakeRecord("M\x81ller", " ", "D") +
                     MakeRecord("Stra\341e 5", " ", "\345", "Office") +
                     MakeRecord("Lukasz"));
  // Status 0 means cards were found, 1 that none matched and 2 that the search could not be made.
  // All the words must be on the same card: smith and jones are each on one, but together they
  // find nothing. After "--", -x is a search word and not an unknown option.
  const struct {
    Args args;
    int status;
    std::string out;
  } cases[] = {
      {{"find", "SMITH", "acme"}, 0, "1\tSmith, Anna\tG1\n"},
      {{"find", "M\u00FCller"}, 0, "3\tM\u00FCller\tD\n"},
      {{"find", "st"}, 0, "2\tJones\t\n4\tStra\u00DFe 5\t\u03C3\n"},
      {{"find", "smith", "jones"}, 1, ""},
      {{"find", "--", "-x"}, 1, ""},
      {{"find"}, 2, ""},
      {{"find", "-x"}, 2, ""},
      {{"find", "\u20AC"}, 2, ""},
      {{"find", "MU\u0308LLER"}, 0, "3\tM\u00FCller\tD\n"},
      {{"find", "muller"}, 0, "3\tM\u00FCller\tD\n"},
      {{"find", "--exact", "muller"}, 1, ""},
      {{"find", "\u0141ukasz"}, 0, "5\tLukasz\t\n"},  // in its plain form
      {{"find", "--exact", "\u0141ukasz"}, 2, ""},
      // Case folded in full on both sides: ß is ss, ẞ is ß, ﬃ is ffi, ς is σ.
      {{"find", "strasse"}, 0, "4\tStra\u00DFe 5\t\u03C3\n"},
      {{"find", "STRA\u1E9EE", "o\uFB03ce"}, 0, "4\tStra\u00DFe 5\t\u03C3\n"},
      {{"find", "\u03C2"}, 0, "4\tStra\u00DFe 5\t\u03C3\n"},
      {{"find", "--exact", "strasse"}, 1, ""},
  };
  for (const auto& c : cases) {
    ProcessResult result = Quillbox(drive, c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back() << result.err;
    EXPECT_EQ(result.out, c.out) << c.args.back();
  }
  TempDir no_tessary;
  ProcessResult failed =
      RunProcess({QUILLBOX_PATH, "find", "x"},
                 {{"QUILLBOX_DRIVE", no_tessary.path()}}, std::string());
  // A failure must not look like "no match", so a script can tell a missing card directory from an
  // unknown name.
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(Lines(failed.err), 1);
}

TEST(CompanionsE2eTest, FindAnswersAMailProgramsQuery) {
  TempDrive drive;
  // Three cards match "anna", but the first has no address and is left out of the answer. The last
  // card has two addresses in one field and gets a line for each.
  WriteFileBytes(drive.card_file(),
                 kCards + MakeRecord("Anna Berg", " ", "", "anna@berg.se") +
                     MakeRecord("Smith, Anna", " ", "G2", "Acme",
                                "anna@acme.com, a.smith@home.org"));
  // The first line of the answer is a message, and the addresses follow, each with the heading
  // and, where the card has one, the code. A card that is found but has no address still ends with
  // 0; only finding no card gives 1.
  const struct {
    Args args;
    int status;
    std::string out;
  } cases[] = {
      {{"anna"},
       0,
       "quillbox: e-mail addresses found\n"
       "anna@berg.se\tAnna Berg\n"
       "anna@acme.com\tSmith, Anna\tG2\n"
       "a.smith@home.org\tSmith, Anna\tG2\n"},
      {{"acme", "g2"},
       0,
       "quillbox: e-mail addresses found\n"
       "anna@acme.com\tSmith, Anna\tG2\n"
       "a.smith@home.org\tSmith, Anna\tG2\n"},
      {{"jones"}, 0, "quillbox: no e-mail address on the cards found\n"},
      {{"nobody"}, 1, "quillbox: no card found\n"},
  };
  for (const auto& c : cases) {
    Args args = {"find", "--format", "mutt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = Quillbox(drive, args);
    EXPECT_EQ(result.status, c.status) << c.args.front() << result.err;
    EXPECT_EQ(result.out, c.out) << c.args.front();
  }
  // csv is a format for import and export but not for find, so it is a usage error.
  EXPECT_EQ(Quillbox(drive, {"find", "--format", "csv", "anna"}).status, 2);
}

TEST(CompanionsE2eTest, ImportSaysWhatItDidAndCanReplace) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  const std::string text = "heading,code\nOne,1\nTwo,2\n";
  ProcessResult first = Quillbox(drive, {"import"}, text);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err,
            "quillbox: 2 cards imported (the card file now holds 4)\n");
  // -q silences the summary but not the import: these two cards bring the four to six, as the size
  // shows.
  EXPECT_EQ(Quillbox(drive, {"import", "-q"}, text).err, "");
  EXPECT_EQ(ReadFileBytes(drive.card_file()).size(), 6u * 256);

  ProcessResult replaced = Quillbox(drive, {"import", "--replace"}, text);
  EXPECT_EQ(replaced.err,
            "quillbox: 2 cards imported (the card file now holds 2)\n");
  // The records themselves are compared, since two cards alone would not show that the old ones
  // are gone.
  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            MakeRecord("One", " ", "1") + MakeRecord("Two", " ", "2"));
  // A failed --replace leaves the card file as it was.
  EXPECT_EQ(Quillbox(drive, {"import", "--replace"}, "heading\n\"x\n").status,
            1);
  EXPECT_EQ(ReadFileBytes(drive.card_file()).size(), 2u * 256);
  // A header and no rows replace every card with none.
  ProcessResult emptied = Quillbox(drive, {"import", "--replace"}, "heading\n");
  EXPECT_EQ(emptied.status, 0);
  EXPECT_EQ(emptied.err,
            "quillbox: 0 cards imported (the card file now holds 0)\n");
  EXPECT_EQ(ReadFileBytes(drive.card_file()), "");
}

TEST(CompanionsE2eTest, ImportSplitsAtTheDelimiterNamed) {
  // `delimiter` is the option as typed and `in_text` the character it stands for. A tab can be
  // given by name, as a backslash and a t, or as the tab itself.
  const struct {
    std::string delimiter;
    char in_text;
  } named[] = {{",", ','},    {"comma", ','}, {";", ';'},   {"semicolon", ';'},
               {"tab", '\t'}, {"\\t", '\t'},  {"\t", '\t'}, {"|", '|'}};
  for (const auto& n : named) {
    TempDrive drive;
    // The other delimiters are plain text in the heading.
    std::string heading = "a,b;c|d";
    if (heading.find(n.in_text) != std::string::npos) {
      // The heading is not quoted, so the delimiter under test must not be in it. For a comma it
      // becomes "ab;c|d"; for a tab nothing is found and "a,b;c|d" stays whole.
      heading.erase(heading.find(n.in_text), 1);
    }
    const std::string text = std::string("heading") + n.in_text + "code\n" +
                             heading + n.in_text + "1\n";
    ProcessResult result =
        Quillbox(drive, {"import", "--delimiter", n.delimiter}, text);
    EXPECT_EQ(result.status, 0) << n.delimiter << ": " << result.err;
    EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord(heading, " ", "1"))
        << n.delimiter;
  }
  TempDrive drive;
  // Nothing at all, two characters, the quote and the line end that CSV itself needs, and a word
  // that is nearly one of the accepted names.
  for (const char* refused : {"", "ab", "\"", "\n", "commas"}) {
    ProcessResult result =
        Quillbox(drive, {"import", "--delimiter", refused}, "heading\nx\n");
    EXPECT_EQ(result.status, 2) << refused;
    EXPECT_NE(result.err.find("one character, or comma, semicolon or tab"),
              std::string::npos)
        << result.err;
  }
  EXPECT_TRUE(EntryNames(drive.tessary()).empty());
}

// As a Unix tool does: a reader that has gone ends the export by SIGPIPE,
// without a word.
TEST(CompanionsE2eTest, AnExportWhoseReaderLeavesEndsQuietly) {
  TempDrive drive;
  // Far more output than a pipe holds, so the export is still writing when head has taken its one
  // byte and gone.
  WriteFileBytes(drive.card_file(), Cards(50000));
  ProcessResult result = RunProcess(
      {"/bin/bash", "-c",
       // SIGPIPE as a shell gives it, whatever the test runner's.
       "env --default-signal=PIPE \"$0\" export 2>&1 | head -c 1 >/dev/null; "
       "echo \"${PIPESTATUS[0]}\"",
       QUILLBOX_PATH},
      {{"QUILLBOX_DRIVE", drive.path()}}, std::string());
  // The shell reports a process ended by a signal as 128 plus its number, and SIGPIPE is 13. A
  // program that noticed the failed write and exited by itself would give another status.
  EXPECT_EQ(result.out, "141\n");
  EXPECT_EQ(result.err, "");
}

// Contacts as spreadsheets and address books save them, each with one
// command and at most one --columns.
TEST(CompanionsE2eTest, ContactsExportsOfOtherToolsComeIn) {
  // FF FE is the byte order mark of little-endian UTF-16, so the loop below writes the low byte of
  // each unit first: U+03A3 becomes A3 03.
  std::string utf16 = "\xFF\xFE";
  const std::u16string units =
      u"First\tLast\tMobile Phone\r\n\u03A3\u03C9\u03BA\u03C1\u03AC\u03C4"
      u"\u03B7\u03C2\tA\t1\r\n";
  for (char16_t unit : units) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  // The first input is split at semicolons without being told, and a column name with a comma in
  // it is quoted inside --columns. Its e with a combining accent must come out as the single byte
  // \x82. Column names match whatever their case, and First+Last joins the two values with a comma
  // and a blank.
  const struct {
    Args args;
    std::string input;
    std::string heading;
  } cases[] = {
      {{"--columns", "heading=Name,line1=\"Tel, work\"+E-mail"},
       "Name;Tel, work;E-mail\nJose\xCC\x81;1;a@b\n",
       "Jos\x82"},
      {{"--encoding", "windows-1252", "--columns", "heading=name"},
       "Name,Notes\nRen\xE9 Fran\xE7ois,x\n",
       "Ren\x82 Fran\x87ois"},
      {{"--lossy", "--columns", "heading=First+Last,line1=mobile phone"},
       utf16,
       "Sokrates, A"},
      {{"--lossy", "--columns", "heading=name"},
       "name\n\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 "
       "\xE7\x8E\x8B\xE4\xBC\x9F\n",
       "Moskva wang wei"},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    Args args = {"import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult result = Quillbox(drive, args, c.input);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string card = ReadFileBytes(drive.card_file());
    ASSERT_EQ(card.size(), 256u) << c.heading;
    const std::string heading = card.substr(0, 50);
    // The heading is the first 50 bytes, filled up with blanks, which are cut before comparing.
    // For a wholly blank heading find_last_not_of gives npos, and adding 1 makes that 0, so the
    // result is empty.
    EXPECT_EQ(heading.substr(0, heading.find_last_not_of(' ') + 1), c.heading);
  }
}

TEST(CompanionsE2eTest, ImportListsEveryProblemAtOnce) {
  TempDrive drive;
  std::string text = "heading,code\n";
  for (int i = 0; i < 25; ++i) text += "A\tb,1\n";
  ProcessResult result = Quillbox(drive, {"import"}, text);
  EXPECT_EQ(result.status, 1);
  // Twenty problems are listed one to a line, then one line counts the other 5 and one sums up the
  // import: 20 + 1 + 1 = 22.
  EXPECT_EQ(Lines(result.err), 22) << result.err;
  EXPECT_NE(result.err.find("line 2: field heading: a tab (U+0009)"),
            std::string::npos);
  EXPECT_NE(result.err.find("and 5 more problems\n"
                            "quillbox: import: 25 problems in standard "
                            "input; nothing was imported\n"),
            std::string::npos)
      << result.err;
}

TEST(CompanionsE2eTest, SeveralInputsAndADirectoryOfContactsComeInAsOne) {
  TempDir inputs;
  WriteFileBytes(inputs / "a.csv", "heading\nA1\nA2\n");
  WriteFileBytes(inputs / "b.json", "[{\"heading\":\"B\"}]");
  const std::string vdir = inputs / "vdir";
  ASSERT_EQ(mkdir(vdir.c_str(), 0755), 0);
  // A directory whose name ends like a contact file's; it must be passed over and not opened as a
  // contact.
  ASSERT_EQ(mkdir((inputs / "vdir/sub.vcf").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((inputs / "empty").c_str(), 0755), 0);
  const auto contact = [](const std::string& name) {
    return "BEGIN:VCARD\r\nFN:" + name + "\r\nEND:VCARD\r\n";
  };
  // Read in the order of their names; hidden and other files left alone.
  WriteFileBytes(vdir + "/2.vcf", contact("V2"));
  WriteFileBytes(vdir + "/1.VCF", contact("V1"));
  WriteFileBytes(vdir + "/.1.vcf.tmp", contact("hidden"));
  WriteFileBytes(vdir + "/.0.vcf", contact("hidden"));
  WriteFileBytes(vdir + "/notes.txt", "not a contact");

  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  ProcessResult result = Quillbox(drive, {"import", inputs / "a.csv", vdir,
                                          inputs / "empty", inputs / "b.json"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A directory without contacts is worth a note but is no error. The count is 2 from a.csv, 2
  // from the directory and 1 from b.json, added to the 2 cards already there.
  EXPECT_EQ(result.err, "quillbox: import: " + (inputs / "empty") +
                            ": no .vcf file in it\n"
                            "quillbox: 5 cards imported (the card file now "
                            "holds 7)\n");
  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            kCards + MakeRecord("A1") + MakeRecord("A2") + MakeRecord("V1") +
                MakeRecord("V2") + MakeRecord("B"));

  // Every problem of every input, each after its name; nothing comes in.
  WriteFileBytes(inputs / "bad.csv", "heading,code\nok,1\ntoo long,123456\n");
  WriteFileBytes(vdir + "/3.vcf", "BEGIN:VCARD\r\nFN:V3\r\n");
  TempDrive other;
  WriteFileBytes(other.card_file(), kCards);
  result = Quillbox(other, {"import", "--truncate", inputs / "bad.csv",
                            inputs / "a.csv", vdir});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(ReadFileBytes(other.card_file()), kCards);
  EXPECT_EQ(EntryNames(other.tessary()), std::set<std::string>{"Quillbox.fil"});
  result =
      Quillbox(other, {"import", inputs / "bad.csv", inputs / "a.csv", vdir});
  // The directory counts as its three contact files, so together with the two CSV files there are
  // 5 inputs, 2 of them with a problem.
  EXPECT_EQ(result.err,
            "quillbox: import: " + (inputs / "bad.csv") +
                ": line 3: field code: longer than 5 characters (--truncate "
                "cuts it)\n"
                "quillbox: import: " +
                vdir +
                "/3.vcf: line 1: the contact "
                "has no END:VCARD\n"
                "quillbox: import: 2 problems in 2 of 5 inputs; nothing was "
                "imported\n");
  EXPECT_EQ(ReadFileBytes(other.card_file()), kCards);

  // Numbered among the card file's cards, whichever input they came from.
  ASSERT_EQ(unlink((vdir + "/3.vcf").c_str()), 0);
  result = Quillbox(
      other, {"import", "--truncate", inputs / "a.csv", inputs / "bad.csv"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The card file holds 2 cards, a.csv brings cards 3 and 4 and bad.csv cards 5 and 6; the code
  // that was cut belongs to the last.
  EXPECT_EQ(result.err,
            "quillbox: import: 1 field cut to fit (--truncate), in card 6\n"
            "quillbox: 4 cards imported (the card file now holds 6)\n");
}

TEST(CompanionsE2eTest, CheckCountsAndFindsAShortLastRecord) {
  TempDrive drive;
  std::string odd_mark = MakeRecord("Odd");
  // A zero byte in the mark's place is neither X nor blank, so the card counts as an odd mark and
  // not as a marked one. The one marked card is the first of kCards.
  odd_mark[50] = '\0';
  WriteFileBytes(drive.card_file(), kCards + odd_mark);
  ProcessResult whole = Quillbox(drive, {"check"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out,
            "cards: 3\nmarked: 1\nother marks (neither X nor blank): 1\n"
            "short last record: none\n");

  // Past the first chunk the file is read in.
  WriteFileBytes(drive.card_file(), Cards(1024) + "short");
  ProcessResult broken = Quillbox(drive, {"check"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.out.find("cards: 1024\n"), std::string::npos);
  EXPECT_NE(broken.out.find("short last record: 5 bytes\n"), std::string::npos);
}

TEST(CompanionsE2eTest, AFailedWriteToStandardOutputIsAFailure) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  for (const char* command : {"export", "find", "check"}) {
    // Writing to /dev/full fails for want of space. find needs a search word and gets "a", which
    // is on the first card, so that it has something to write.
    const std::string line = std::string("exec \"$0\" ") + command +
                             (command == std::string("find") ? " a" : "") +
                             " >/dev/full";
    ProcessResult result =
        RunProcess({"/bin/sh", "-c", line, QUILLBOX_PATH},
                   {{"QUILLBOX_DRIVE", drive.path()}}, std::string());
    // As with its other failures, find answers 2 here, because 1 would say that no card matched.
    EXPECT_EQ(result.status, command == std::string("find") ? 2 : 1) << command;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos)
        << command << ": " << result.err;
  }
}

// The card's heading where the card screen shows it.
std::string HeadingCells(const VtermTerminal& term) {
  std::string text;
  // Reads five cells, columns 10 to 14 of row 9, so the headings in the test below are compared by
  // their first five characters.
  for (int c = 10; c < 15; ++c) text += term.Cell(9, c).glyph;
  return text;
}

TEST(CompanionsE2eTest, CardOptionOpensAtEitherEndOfItsRange) {
  TempDrive drive;
  // The short last record counts as card 4.
  WriteFileBytes(drive.card_file(), MakeRecord("First") + MakeRecord("Two") +
                                        MakeRecord("Three") + "Short");
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};
  // The lowest and the highest number allowed. The short last record can be opened as well, since
  // its five bytes still hold the start of a heading.
  const struct {
    const char* card;
    std::string heading;
  } ends[] = {{"1", "First"}, {"4", "Short"}};
  for (const auto& end : ends) {
    VtermTerminal term({QUILLBOX_PATH, "--card", end.card}, environment);
    term.Settle();
    EXPECT_EQ(HeadingCells(term), end.heading) << end.card;
    term.SendText("q");
    EXPECT_EQ(term.WaitExit(), 0);
  }

  // Only the first browsing start: after the listing, card 1 as always.
  VtermTerminal term({QUILLBOX_PATH, "--card=3"}, environment);
  term.Settle();
  EXPECT_EQ(HeadingCells(term), "Three");
  // "l" goes to the listing and the blank key leads back to the cards. The second start of
  // browsing must not use the option's number again.
  term.SendText("l");
  term.Settle();
  term.SendText(" ");
  term.Settle();
  EXPECT_EQ(HeadingCells(term), "First");
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);

  // One below and one above the range, a negative number, a number with text after it and one too
  // large for 32 bits. The range in the message includes the short record, hence 4.
  for (const char* bad : {"0", "5", "-1", "2x", "99999999999"}) {
    ProcessResult result = Quillbox(drive, {"--card", bad});
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_NE(result.err.find("from 1 to 4"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace quillbox::testing
