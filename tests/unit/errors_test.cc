/*
 * Pins down the wording and numbers of reported errors, first with errors built by hand, then with
 * failures provoked on real files. The hand-built tables fix which reason wins (detail, errno text
 * or the code's own message) and tie each operation to its number and phrase. The real failures
 * run in a loop that gives every case its own drive, record files and console, catches the
 * FatalError and compares its line once the drive's path is filled in. The last test stands apart
 * and checks how bytes that could act on a terminal are shown as hex.
 */
#include "files/errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "files/paths.h"
#include "files/record_file.h"
#include "platform/system.h"
#include "support/cards.h"
#include "support/faults.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "terminal/console.h"

namespace quillbox {
namespace {

using testing::MakeRecord;
using testing::TempDrive;
using testing::WriteFileBytes;

// The line is put together from the program's name, what could not be done, the path and a reason.
// The reason is the detail if there is one, else the errno's text, else the code's message. With
// both a path and a detail the "cannot ..." part is left out; with a detail and no path it stays,
// as the last row shows. The expected reasons are the C library's English texts.
TEST(CauseLineTest, SaysWhatFailedWhereAndWhy) {
  struct Case {
    // The constructor takes code, operation, errno, path and detail; the later ones may be left
    // out, as the kSort row does, which then shows neither a path nor a system reason.
    FatalError error;
    const char* line;
  };
  const Case cases[] = {
      {{ErrorCode::kPathFileAccessError, Operation::kOpenRecordFile, EACCES,
        "/home/user/Tessary/Quillbox.fil"},
       "quillbox: cannot open /home/user/Tessary/Quillbox.fil: Permission "
       "denied"},
      // The system's words win over the report's message.
      {{ErrorCode::kDiskFull, Operation::kCloseAllFiles, ENOSPC,
        "/x/Tessary/Quillbox.wrk"},
       "quillbox: cannot close /x/Tessary/Quillbox.wrk: No space left on "
       "device"},
      // Without an errno, the report's own message.
      {{ErrorCode::kBadRecordNumber, Operation::kReadRecord, 0,
        "/x/Tessary/Quillbox.fil"},
       "quillbox: cannot read /x/Tessary/Quillbox.fil: Bad record number"},
      {{ErrorCode::kOutOfMemory, Operation::kSort},
       "quillbox: cannot sort: Out of memory"},
      {{ErrorCode::kIllegalFunctionCall, Operation::kConsole},
       "quillbox: Illegal function call"},
      {{ErrorCode::kPathFileAccessError, Operation::kReplaceFile, ENOENT,
        "/x/Tessary/Old"},
       "quillbox: cannot rename /x/Tessary/Old: No such file or directory"},
      // A detail says more than the errno could.
      {{ErrorCode::kPermissionDenied, Operation::kLock, EAGAIN, "/x/Tessary",
        "another quillbox (pid 42) holds the card file"},
       "quillbox: /x/Tessary: another quillbox (pid 42) holds the card file"},
      {{ErrorCode::kPermissionDenied, Operation::kLock, 0, "", "held"},
       "quillbox: cannot lock: held"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CauseLine(c.error), c.line);
  }
  // Takes the thing being written and a bare errno instead of a FatalError, since standard output
  // has no path to name.
  EXPECT_EQ(OutputFailureLine("the screen", EPIPE),
            "quillbox: cannot write the screen to standard output: Broken "
            "pipe");
}

// Every operation has a tag of its own: its number in the report's location
// and what "cannot ..." says it was doing. The numbers are the ones users
// have seen in reports, so none may move.
TEST(OperationTest, EachTagNamesOneOperation) {
  // The location is two groups of four hex digits, the operation and then the error code. The
  // second stays 0039 because each row is tested with kDeviceIoError; the tenth operation is 000A,
  // not 0010.
  struct Case {
    Operation operation;
    const char* location;
    const char* line;
  };
  // Rows must stand in the order of the operations' numbers, because the loop below expects row i
  // to hold operation i + 1.
  const Case cases[] = {
      {Operation::kConsole, "0001:0039", "quillbox: "},  // no one thing done
      {Operation::kOpenRecordFile, "0002:0039", "quillbox: cannot open /f: "},
      {Operation::kMapFields, "0003:0039",
       "quillbox: cannot map the fields "
       "of /f: "},
      {Operation::kReadRecord, "0004:0039", "quillbox: cannot read /f: "},
      {Operation::kWriteRecord, "0005:0039", "quillbox: cannot write /f: "},
      {Operation::kFileLength, "0006:0039",
       "quillbox: cannot find the length "
       "of /f: "},
      {Operation::kCloseAllFiles, "0007:0039", "quillbox: cannot close /f: "},
      {Operation::kDeleteFile, "0008:0039", "quillbox: cannot delete /f: "},
      {Operation::kReplaceFile, "0009:0039", "quillbox: cannot rename /f: "},
      {Operation::kResolvePath, "000A:0039", "quillbox: cannot find /f: "},
      {Operation::kSort, "000B:0039", "quillbox: cannot sort /f: "},
      {Operation::kLock, "000C:0039", "quillbox: cannot lock /f: "},
      {Operation::kFileEntry, "000D:0039",
       "quillbox: cannot find the entry "
       "of /f: "},
      {Operation::kCopyModeAndOwner, "000E:0039",
       "quillbox: cannot set the mode and owner of /f: "},
      {Operation::kOpenInput, "000F:0039", "quillbox: cannot open /f: "},
      {Operation::kReadInput, "0010:0039", "quillbox: cannot read /f: "},
      {Operation::kInputLength, "0011:0039",
       "quillbox: cannot find the "
       "length of /f: "},
      {Operation::kOpenOutput, "0012:0039", "quillbox: cannot open /f: "},
      {Operation::kWriteOutput, "0013:0039", "quillbox: cannot write /f: "},
      {Operation::kCloseOutput, "0014:0039", "quillbox: cannot close /f: "},
      {Operation::kReplaceOutput, "0015:0039", "quillbox: cannot rename /f: "},
      {Operation::kSyncFile, "0016:0039", "quillbox: cannot sync /f: "},
      {Operation::kLinkFile, "0017:0039",
       "quillbox: cannot give a name to /f: "},
      {Operation::kImportCards, "0018:0039", "quillbox: "},
  };
  // The rows run from 0001 to 0018 hex, 24 in all, so kLastOperation has to be 24. A new operation
  // without a row stops the test here, before the loop could pass on an incomplete table.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(kLastOperation))
      << "an operation without its case here";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(static_cast<size_t>(c.operation), i + 1) << c.location;
    // Where no one thing is named, no path is either.
    const bool named = std::string_view(c.line) != "quillbox: ";
    // EIO gives every row the same reason, "Input/output error", so the table needs to hold just
    // the part of the line before it.
    FatalError error(ErrorCode::kDeviceIoError, c.operation, EIO,
                     named ? "/f" : "");
    EXPECT_EQ(error.Location(), c.location);
    EXPECT_EQ(CauseLine(error), std::string(c.line) + "Input/output error")
        << c.location;
  }
  // Fail takes the operation before the code, the reverse of the constructor. It must throw:
  // coming back from the call is itself a failure, and the accessors show that each argument
  // landed in its own place.
  try {
    Fail(Operation::kLock, ErrorCode::kPermissionDenied, EAGAIN, "/x/Tessary",
         "held");
    ADD_FAILURE() << "Fail returned";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.operation(), Operation::kLock);
    EXPECT_EQ(error.code(), ErrorCode::kPermissionDenied);
    EXPECT_EQ(error.system_error(), EAGAIN);
    EXPECT_EQ(error.path(), "/x/Tessary");
    EXPECT_EQ(error.detail(), "held");
  }
}

// Real failures on real files, each with the line a user would be given.
TEST(CauseLineTest, FailuresKeepTheirErrnoAndRealPath) {
  struct Case {
    const char* name;
    // Provokes the failure with the case's own objects and lets the FatalError fly out to the loop
    // below, which does the checking.
    std::function<void(TempDrive&, RecordFiles&, Console&)> fail;
    std::string line;  // "{drive}" stands for the drive's path
  };
  // A path in the drive's own form, with backslashes. The expected lines show it resolved beneath
  // the drive's root with forward slashes.
  constexpr std::string_view kCard = "\\Tessary\\Quillbox.fil";
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"missing directory",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         // std::filesystem::remove takes away a directory only while it is empty, so this has to
         // come before any file is opened in it.
         fs::remove(d.tessary());
         f.OpenRecordFile(kCard, 1, 256);
       },
       "{drive}/Tessary: no such directory; create it with: mkdir "
       "{drive}/Tessary"},
      {"missing drive, its name quoted for the shell",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         // This root was never made, so two levels are missing and the advice needs mkdir -p,
         // where the case above needs plain mkdir. The shell quoting closes the quotes at the
         // apostrophe, adds an escaped one and opens them again.
         SetDriveRoot(d / "Ann's cards");
         f.OpenRecordFile(kCard, 1, 256);
       },
       "{drive}/Ann's cards/Tessary: no such directory; create it with: "
       "mkdir -p '{drive}/Ann'\\''s cards/Tessary'"},
      {"directory that is a file",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         // With a plain file where the directory should be, the system answers ENOTDIR. That
         // differs from a missing directory, which gets advice instead of the errno's text.
         fs::remove(d.tessary());
         WriteFileBytes(d.tessary(), "");
         f.OpenRecordFile(kCard, 1, 256);
       },
       "cannot open {drive}/Tessary/Quillbox.fil: Not a directory"},
      {"card file that is a directory",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         fs::create_directory(d.card_file());
         f.OpenRecordFile(kCard, 1, 256);
       },
       "cannot open {drive}/Tessary/Quillbox.fil: Is a directory"},
      {"write past the file size limit",
       [&](TempDrive&, RecordFiles& f, Console&) {
         f.OpenRecordFile(kCard, 1, 256);
         // Set after opening, so that the record write is what meets it. At a limit of zero even
         // the first byte of record 1 is too much.
         testing::FileSizeLimit nothing_more(0);
         f.WriteRecord(1, 1);
       },
       "cannot write {drive}/Tessary/Quillbox.fil: File too large"},
      // Closing writes what waits: that write is what fails.
      {"file size limit met on closing",
       [&](TempDrive&, RecordFiles& f, Console&) {
         f.OpenRecordFile("\\Tessary\\Quillbox.wrk", 2, 256,
                          WriteMode::kBuffered);
         f.WriteRecord(2, 1);
         // Comes after WriteRecord has returned. Had the record gone straight to the file, closing
         // would have nothing left to write and the case would end as "no failure".
         testing::FileSizeLimit nothing_more(0);
         f.CloseAllFiles();
       },
       "cannot write {drive}/Tessary/Quillbox.wrk: File too large"},
      {"card file that is a FIFO",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         // No process holds the other end, so an open that waited for one would hang the test
         // rather than fail it.
         mkfifo(d.card_file().c_str(), 0644);
         f.OpenRecordFile(kCard, 1, 256);
       },
       "{drive}/Tessary/Quillbox.fil: not a regular file"},
      {"bad record number",
       [&](TempDrive&, RecordFiles& f, Console&) {
         f.OpenRecordFile(kCard, 1, 256);
         // Records count from 1, so 0 is refused. No system call failed, and the line falls back
         // on the code's own message.
         f.ReadRecord(1, 0);
       },
       "cannot read {drive}/Tessary/Quillbox.fil: Bad record number"},
      {"deleting in a missing directory",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         // DeleteEntry takes a real directory path and an entry name, not a drive path with
         // backslashes.
         f.DeleteEntry(d.path() + "/Missing", "Quillbox.fil");
       },
       "cannot delete {drive}/Missing/Quillbox.fil: No such file or "
       "directory"},
      {"deleting an open file",
       [&](TempDrive& d, RecordFiles& f, Console&) {
         f.OpenRecordFile(kCard, 1, 256);
         // The system itself would let an open file be unlinked; the refusal comes from
         // RecordFiles, which still has it open as number 1.
         f.DeleteEntry(d.tessary(), "Quillbox.fil");
       },
       "cannot delete {drive}/Tessary/Quillbox.fil: File already open"},
  };
  for (const Case& c : cases) {
    // Declared before the record files so that it is destroyed after them, and the files are gone
    // before their directory is.
    TempDrive drive;
    RecordFiles files;
    ScriptedBackend backend;
    Console console(backend);
    std::string expected = "quillbox: " + c.line;
    // Replaces each placeholder, as some lines name the drive twice; 7 is the length of "{drive}".
    // The loop ends because a drive's path does not contain that text itself.
    for (size_t at; (at = expected.find("{drive}")) != std::string::npos;) {
      expected.replace(at, 7, drive.path());
    }
    try {
      c.fail(drive, files, console);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const FatalError& error) {
      EXPECT_EQ(CauseLine(error), expected) << c.name;
    }
  }
}

// Well-formed UTF-8 passes through, while a control character or a malformed sequence is written
// out byte by byte: U+0085, stored as C2 85, becomes two escapes.
TEST(PrintableTest, ShowsWhatWouldActOnATerminalAsHex) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL inside the text, where a plain literal would end at it. Splitting
  // "\x9b" from "1m" stops the hex escape from taking the 1 as another digit.
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain, é, 日本, 😀", "plain, é, 日本, 😀"},
      {"\x1b[2J\a\x7f"s + "\0x"s, R"(\x1B[2J\x07\x7F\x00x)"},
      // C1 controls as characters and as raw bytes; U+00A0 is no control.
      {"\xc2\x85\xc2\x9f\xc2\xa0", R"(\xC2\x85\xC2\x9F)"
                                   "\xc2\xa0"},
      {"\x9b"
       "1m",
       R"(\x9B1m)"},
      // No UTF-8: overlong, surrogate, past U+10FFFF, cut off, stray.
      {"\xc0\x80\xed\xa0\x80", R"(\xC0\x80\xED\xA0\x80)"},
      {"\xf4\x90\x80\x80\xe6\x97", R"(\xF4\x90\x80\x80\xE6\x97)"},
      {"a\xbf\xffz", R"(a\xBF\xFFz)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace quillbox
