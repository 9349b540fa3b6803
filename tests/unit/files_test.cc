/*
 * Tests RecordFiles on real files in a temporary drive: opening by number, reading and writing
 * fixed records of 256 bytes, fields over the record buffer, buffered writing, copying and
 * deleting. A typical test opens a number, fills the buffer through a field, writes a record by
 * its number and then compares the file's bytes from outside. Buffered files have to be closed
 * before such a comparison. Tests that need a small or read-only file system, or a user without
 * root's rights, run their checks through helpers, gather mismatches as text and are skipped where
 * the machine does not allow it. A last test covers the removal of temporary directories.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/record_copy.h"
#include "files/record_file.h"
#include "support/cards.h"
#include "support/failure.h"
#include "support/faults.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"

namespace quillbox {
namespace {

using testing::CanRunUnprivileged;
using testing::ExpectUnprivileged;
using testing::FailureOf;
using testing::FileExists;
using testing::MakeRecord;
using testing::ReadFileBytes;
using testing::TempDrive;
using testing::WriteFileBytes;

constexpr std::string_view kCardPath = "\\Tessary\\Quillbox.fil";
constexpr std::string_view kWorkPath = "\\Tessary\\Quillbox.wrk";

// Builds whole records whose first characters count up from fill, so that neighbours differ:
// Records(2, 'a') begins with an "a" record, then a "b" record. The character wraps round after
// 256 records, which the bulk of 5000 relies on being harmless.
std::string Records(int count, char fill) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += MakeRecord(std::string(1, static_cast<char>(fill + i)));
  }
  return bytes;
}

// Returns its finding as text, empty when the codes agree, so that the functions handed to
// InMountNamespace and ExpectUnprivileged can collect several and return them together. No code at
// all means the call succeeded.
std::string Expect(std::optional<ErrorCode> got, std::optional<ErrorCode> want,
                   std::string_view what) {
  if (got == want) return "";
  auto name = [](std::optional<ErrorCode> code) {
    return code ? std::string(ErrorMessage(*code)) : std::string("no failure");
  };
  return std::string(what) + ": got " + name(got) + ", want " + name(want) +
         "\n";
}

// Gives each test a fresh drive and a RecordFiles with nothing open. Both helpers work on the
// buffer of a number that must already be open.
class FilesTest : public ::testing::Test {
 protected:
  // The record buffer, through one field that spans it.
  std::string BufferText(int number) {
    // Maps afresh on each call, so the text is what the buffer holds now. On a closed number
    // MapFields throws.
    return std::string(files_.MapFields(number, {256})[0].text());
  }
  // LeftJustify pads short text with spaces and cuts long text, so exactly 256 bytes are demanded
  // to put them in the buffer unchanged. Nothing reaches the file until WriteRecord.
  void SetBuffer(int number, std::string_view bytes) {
    ASSERT_EQ(bytes.size(), 256u);
    files_.LeftJustify(bytes, files_.MapFields(number, {256})[0]);
  }

  // Stands before files_ so that it is destroyed after it: the open files go first, then the
  // directory they are in.
  TempDrive drive_;
  RecordFiles files_;
};

// Opening is enough to create the file, and a read beyond its end is no error but fills the buffer
// with NULs.
TEST_F(FilesTest, MissingFileIsCreatedEmptyAndReadsAsNul) {
  files_.OpenRecordFile(kCardPath, 1, 256);
  EXPECT_TRUE(FileExists(drive_.card_file()));
  EXPECT_EQ(files_.FileLength(1), 0);
  files_.ReadRecord(1, 1);
  EXPECT_EQ(BufferText(1), std::string(256, '\0'));
}

TEST_F(FilesTest, ShortLastRecordReadsItsBytesThenNul) {
  // Two records are 512 bytes; cut to 300, the second keeps 300 - 256 = 44 bytes and reads with
  // 212 NULs after them.
  std::string bytes = Records(2, 'a').substr(0, 300);
  WriteFileBytes(drive_.card_file(), bytes);
  // The name differs in case from the one on disk and must still find it. Creating a new file
  // instead would give a length of 0, not 300.
  files_.OpenRecordFile("\\TESSARY\\quillbox.FIL", 1, 256);
  EXPECT_EQ(files_.FileLength(1), 300);
  files_.ReadRecord(1, 2);
  EXPECT_EQ(BufferText(1), bytes.substr(256) + std::string(212, '\0'));
  // Wholly past the end: the bytes left in the buffer by the read before must be cleared, not
  // kept.
  files_.ReadRecord(1, 9);
  EXPECT_EQ(BufferText(1), std::string(256, '\0'));
}

TEST_F(FilesTest, WritesInPlaceWithoutTruncating) {
  std::string old_records = Records(10, 'a');
  WriteFileBytes(drive_.card_file(), old_records);
  files_.OpenRecordFile(kCardPath, 1, 256);
  std::string expected = old_records;
  for (int n = 1; n <= 3; ++n) {
    std::string record = MakeRecord("new " + std::to_string(n));
    SetBuffer(1, record);
    files_.WriteRecord(1, n);
    // Record n begins at byte (n - 1) * 256, so the three writes cover bytes 0 to 767 and the
    // other seven records must stay as they were.
    expected.replace((n - 1) * 256, 256, record);
  }
  EXPECT_EQ(files_.FileLength(1), 2560);
  // Synced writes are in the file for any reader at once.
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), expected);

  // The buffer still holds the third new record. Record 11 starts at 2560, just where the file
  // ends, so the write makes it one record longer: 2816.
  files_.WriteRecord(1, 11);
  EXPECT_EQ(files_.FileLength(1), 2816);
}

TEST_F(FilesTest, RecordNumbersOutsideTheFile) {
  files_.OpenRecordFile(kCardPath, 1, 256);
  // 16777217 is the first number too large: its offset, 16777216 * 256, is exactly 2^32. INT64_MAX
  // would overflow if it were multiplied before its range was checked.
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{16777217}, INT64_MAX}) {
    EXPECT_EQ(FailureOf([&] { files_.ReadRecord(1, n); }),
              ErrorCode::kBadRecordNumber)
        << n;
    EXPECT_EQ(FailureOf([&] { files_.WriteRecord(1, n); }),
              ErrorCode::kBadRecordNumber)
        << n;
  }
  // The last record whose bytes lie within 32 bits of offset.
  EXPECT_EQ(FailureOf([&] { files_.ReadRecord(1, 16777216); }), std::nullopt);
  // FailureOf yields the code alone, so the location needs a catch of its own. Its halves are the
  // read operation, 0004, and the code for a bad record number, 003F.
  try {
    files_.ReadRecord(1, 0);
    ADD_FAILURE() << "record 0 was read";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.Location(), "0004:003F");
  }
}

TEST_F(FilesTest, FileNumbers) {
  files_.OpenRecordFile(kCardPath, 1, 256);
  // The path is a different one, so it is the number that is taken, not the file.
  EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile(kWorkPath, 1, 256); }),
            ErrorCode::kFileAlreadyOpen);
  // The numbers just outside the valid 1 and 2.
  for (int number : {0, 3}) {
    EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile(kWorkPath, number, 256); }),
              ErrorCode::kBadFileNameOrNumber);
  }
  EXPECT_EQ(FailureOf([&] { files_.ReadRecord(2, 1); }),
            ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(FailureOf([&] { files_.WriteRecord(2, 1); }),
            ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(FailureOf([&] { files_.FileLength(2); }),
            ErrorCode::kBadFileNameOrNumber);
  // A closed number gives a different code here than it does for reading, writing and asking the
  // length.
  EXPECT_EQ(FailureOf([&] { files_.MapFields(2, {256}); }),
            ErrorCode::kBadFileMode);
}

TEST_F(FilesTest, MapFieldsChecksWidths) {
  files_.OpenRecordFile(kCardPath, 1, 256);
  // The widths add up to 9 and would fit, so the negative one has to be caught by itself and not
  // through the sum.
  EXPECT_EQ(FailureOf([&] {
              files_.MapFields(1, {10, -1});
            }),
            ErrorCode::kIllegalFunctionCall);
  EXPECT_EQ(FailureOf([&] {
              // 200 + 57 = 257, one byte more than the record. The layout after it, 50 + 1 + 5 + 4
              // * 50, fills all 256 and is accepted.
              files_.MapFields(1, {200, 57});
            }),
            ErrorCode::kFieldOverflow);
  EXPECT_EQ(FailureOf([&] {
              files_.MapFields(1, {50, 1, 5, 50, 50, 50, 50});
            }),
            std::nullopt);
}

TEST_F(FilesTest, FieldsViewTheBuffer) {
  WriteFileBytes(drive_.card_file(),
                 MakeRecord("First", "X", "12") + MakeRecord("Second"));
  files_.OpenRecordFile(kCardPath, 1, 256);
  // Widths are laid end to end: the heading is bytes 0 to 49, the mark byte 50, the code bytes 51
  // to 55, then four fields of 50.
  std::vector<Field> fields = files_.MapFields(1, {50, 1, 5, 50, 50, 50, 50});
  Field& heading = fields[0];
  Field& mark = fields[1];
  Field& code = fields[2];

  files_.ReadRecord(1, 1);
  EXPECT_EQ(heading.text(), "First" + std::string(45, ' '));
  EXPECT_EQ(mark.text(), "X");
  // The fields are not mapped again: they look into the buffer, so reading another record changes
  // what they show.
  files_.ReadRecord(1, 2);
  EXPECT_EQ(heading.text(), "Second" + std::string(44, ' '));

  files_.LeftJustify("abc", code);
  EXPECT_EQ(code.text(), "abc  ");
  // Seven characters for a field of five: the last two are dropped instead of running into the
  // next field.
  files_.LeftJustify("toolong", code);
  EXPECT_EQ(code.text(), "toolo");
  EXPECT_EQ(mark.text(), " ") << "neighbours keep their bytes";
  EXPECT_EQ(fields[3].text(), std::string(50, ' '));
  // Record 2 starts at byte 256 and its code field 51 bytes further on. The file still has the
  // spaces it was made with, as no WriteRecord followed.
  EXPECT_EQ(ReadFileBytes(drive_.card_file()).substr(256 + 51, 5), "     ")
      << "left-justify leaves the file alone";
}

TEST_F(FilesTest, FieldsReadEmptyOnceClosed) {
  WriteFileBytes(drive_.card_file(), MakeRecord("First"));
  files_.OpenRecordFile(kCardPath, 1, 256);
  std::vector<Field> old_fields = files_.MapFields(1, {50, 206});
  files_.ReadRecord(1, 1);
  // Cuts the fields off from their buffer; a field kept past this point reads as empty instead of
  // touching storage that may be gone.
  files_.CloseAllFiles();
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_EQ(old_fields[0].text(), "");
  EXPECT_EQ(FailureOf([&] { files_.ReadRecord(1, 1); }),
            ErrorCode::kBadFileNameOrNumber);

  // Opening the number again does not bring the old fields back.
  files_.OpenRecordFile(kCardPath, 1, 256);
  files_.ReadRecord(1, 1);
  EXPECT_EQ(old_fields[0].text(), "");
  // Writing through an old field must do nothing. If it still led to the buffer, the heading read
  // on the next line would be "ignored", not "First".
  files_.LeftJustify("ignored", old_fields[0]);
  EXPECT_EQ(files_.MapFields(1, {50})[0].text(),
            "First" + std::string(45, ' '));
}

TEST_F(FilesTest, MissingDirectoryIsPathNotFound) {
  std::filesystem::remove(drive_.tessary());
  EXPECT_EQ(FailureOf([&] { files_.OpenRecordFile(kCardPath, 1, 256); }),
            ErrorCode::kPathNotFound);
  // A failed open must leave the number free for another try.
  EXPECT_FALSE(files_.IsOpen(1));
}

TEST_F(FilesTest, OnlyRegularFilesAreRecordFiles) {
  // None of them may be waited on: a FIFO without a writer would block an
  // open for reading forever.
  const std::string tessary = drive_.tessary();
  ASSERT_EQ(mkfifo((tessary + "/Fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(tessary + "/Directory");
  std::filesystem::create_symlink("/dev/null", tessary + "/Device");
  // A relative link, resolved inside Tessary. What counts is the kind of file a link leads to, as
  // with the device above.
  std::filesystem::create_symlink("Fifo", tessary + "/LinkToFifo");
  for (const char* name : {"Fifo", "Directory", "Device", "LinkToFifo"}) {
    std::string path = std::string("\\Tessary\\") + name;
    try {
      files_.OpenRecordFile(path, 1, 256);
      ADD_FAILURE() << name << " was opened";
      // Frees number 1 should an open wrongly succeed, or the names after it would fail for being
      // opened on a busy number.
      files_.CloseAllFiles();
    } catch (const FatalError& error) {
      EXPECT_EQ(error.code(), ErrorCode::kPathFileAccessError) << name;
      // The error names the path that was asked for, not the target of the link.
      EXPECT_EQ(error.path(), tessary + "/" + name);
    }
    EXPECT_FALSE(files_.IsOpen(1));
  }
}

TEST_F(FilesTest, ReadOnlyMediumRefusesWritesWithPermissionDenied) {
  // The result is empty when no private mount can be made and the test is skipped; an empty string
  // means that the checks ran and found nothing wrong.
  std::optional<std::string> failures = testing::InMountNamespace([&] {
    // The order matters: the mount comes first, the card file is written while it still accepts
    // writes, and then it is made read-only.
    testing::MountTmpfs(drive_.tessary(), 1 << 20);
    WriteFileBytes(drive_.card_file(), MakeRecord("kept"));
    testing::RemountReadOnly(drive_.tessary());
    std::string failures;
    // Opening an existing file succeeds even here, falling back to reading alone. The refusal
    // comes with the write, with EROFS as its errno.
    files_.OpenRecordFile(kCardPath, 1, 256);
    files_.ReadRecord(1, 1);
    try {
      files_.WriteRecord(1, 1);
      failures += "wrote to a read-only medium\n";
    } catch (const FatalError& error) {
      if (error.code() != ErrorCode::kPermissionDenied ||
          error.system_error() != EROFS || error.path() != drive_.card_file()) {
        failures += std::string("write: ") + error.what() + "\n";
      }
    }
    // Lets a caller find out before it starts work that the file cannot be written; the operation
    // passed is for the error to name.
    failures +=
        Expect(FailureOf([&] { files_.RequireReadWrite(1, Operation::kSort); }),
               ErrorCode::kPermissionDenied, "read and write");
    // This file does not exist, so opening has to create it and is refused at once, unlike the
    // card file above.
    failures +=
        Expect(FailureOf([&] { files_.OpenRecordFile(kWorkPath, 2, 256); }),
               ErrorCode::kPermissionDenied, "create");
    return failures;
  });
  if (!failures) GTEST_SKIP() << "no private mount here";
  EXPECT_EQ(*failures, "");
}

TEST_F(FilesTest, FullDiskIsDiskFull) {
  // A file system of 64 KiB, most of it taken.
  std::optional<std::string> failures = testing::InMountNamespace([&] {
    testing::MountTmpfs(drive_.tessary(), 64 << 10);
    // Leaves at most 4 KiB of the 64, room for 16 records of 256 bytes, so the 64 writes below are
    // sure to meet the end.
    WriteFileBytes(drive_.tessary() + "/Filler", std::string(60 << 10, 'f'));
    std::string failures;
    files_.OpenRecordFile(kCardPath, 1, 256);
    std::string big(256 * 64, 'c');
    for (int n = 1; n <= 64 && failures.empty(); ++n) {
      std::optional<ErrorCode> failure = FailureOf([&] {
        SetBuffer(1, std::string_view(big).substr(0, 256));
        files_.WriteRecord(1, n);
      });
      if (failure) {
        failures = failure == ErrorCode::kDiskFull ? "full" : "other";
      }
    }
    // An empty text here means that all 64 records fitted, which is as wrong as another error, so
    // anything but "full" is reported.
    if (failures != "full") return "a synced write: " + failures + "\n";
    failures.clear();

    // A buffered file meets the full disk when it is closed, and still
    // closes.
    files_.OpenRecordFile(kWorkPath, 2, 256, WriteMode::kBuffered);
    // These 16 KiB wait in memory, so none of the calls may fail. An error from one of them would
    // leave the function uncaught, as the try begins after them.
    for (int n = 1; n <= 64; ++n) files_.WriteRecord(2, n);
    try {
      files_.CloseAllFiles();
      failures += "closing wrote to a full disk\n";
    } catch (const FatalError& error) {
      // The error names the write that failed, not the closing that set it off.
      if (error.code() != ErrorCode::kDiskFull ||
          error.operation() != Operation::kWriteRecord) {
        failures += std::string("closing: ") + error.what() + "\n";
      }
    }
    // The throw must not cut the closing short: both numbers have to be free afterwards.
    if (files_.IsOpen(1) || files_.IsOpen(2)) failures += "left open\n";
    return failures;
  });
  if (!failures) GTEST_SKIP() << "no private mount here";
  EXPECT_EQ(*failures, "");
}

TEST_F(FilesTest, BufferedFileIsCompleteAfterClosing) {
  files_.OpenRecordFile(kWorkPath, 2, 256, WriteMode::kBuffered);
  std::string expected;
  for (int n = 1; n <= 3; ++n) {
    std::string record = MakeRecord("card " + std::to_string(n));
    SetBuffer(2, record);
    files_.WriteRecord(2, n);
    expected += record;
  }
  EXPECT_EQ(files_.FileLength(2), 768) << "records still buffered count";

  // More than the write-behind holds, in one go and after the records above.
  std::string bulk = Records(5000, '!');
  // Adds 5000 records after the three already waiting, 1,280,000 bytes, so those three must reach
  // the file first or the order breaks.
  files_.AppendRecords(2, bulk);
  expected += bulk;
  EXPECT_EQ(files_.FileLength(2), static_cast<int64_t>(expected.size()));

  std::string tail = Records(3, 'x');
  files_.AppendRecords(2, tail);
  expected += tail;
  // Reading sees every record written, buffered or not.
  std::vector<char> read_back(512);
  // Records 5002 and 5003 are the last two of the bulk, which follows the first three: 3 + 5000 =
  // 5003. The 512 bytes asked for begin at 5001 * 256.
  files_.ReadRecords(2, 5002, read_back);
  EXPECT_EQ(std::string(read_back.begin(), read_back.end()),
            expected.substr(5001 * 256, 512));
  files_.ReadRecord(2, 2);
  EXPECT_EQ(BufferText(2), expected.substr(256, 256));

  // A write out of order lands where it belongs.
  files_.WriteRecord(2, 1);
  expected.replace(0, 256, expected.substr(256, 256));
  files_.CloseAllFiles();
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/Quillbox.wrk"), expected);
}

TEST_F(FilesTest, BulkReadPastTheEndIsNul) {
  WriteFileBytes(drive_.card_file(), Records(2, 'a'));
  files_.OpenRecordFile(kCardPath, 1, 256);
  // Filled with z so that bytes the read fails to set would show up.
  std::vector<char> out(3 * 256, 'z');
  files_.ReadRecords(1, 2, out);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            Records(2, 'a').substr(256) + std::string(512, '\0'));
  // The space given must hold whole records; 100 bytes is no multiple of 256 and is refused rather
  // than partly filled.
  EXPECT_EQ(
      FailureOf([&] { files_.ReadRecords(1, 1, std::span(out).first(100)); }),
      ErrorCode::kIllegalFunctionCall);
}

// Enough records to cross the read chunks and the large writes; a count
// that is no multiple of either.
TEST_F(FilesTest, CopyRecordsKeepsOrderAcrossChunks) {
  std::string all, kept, copy_all;
  for (int n = 0; n < 20011; ++n) {
    std::string record(256, static_cast<char>('a' + n % 3));
    const std::string number = std::to_string(n);
    // The number makes each record unlike the others, so a swapped, lost or repeated one shows.
    // The letter before it cycles through a, b and c, and the b records are those to be dropped.
    record.replace(1, number.size(), number);
    all += record;
    if (record[0] != 'b') kept += record;
  }
  // The short last record reads as NULs past its end.
  WriteFileBytes(drive_.card_file(), all + "tail");
  copy_all = all + "tail" + std::string(252, '\0');
  // drop is given a record's bytes and returns true to leave it out; nullptr keeps them all. count
  // is how many records to read, not to write: 20011 stops before the short tail, 20012 takes it
  // in, padded with NULs.
  const struct {
    std::string_view path;
    bool (*drop)(const char*);
    int64_t count;
    std::string expected;
  } cases[] = {
      {"\\Tessary\\Kept", [](const char* r) { return r[0] == 'b'; }, 20011,
       kept},
      {"\\Tessary\\All", nullptr, 20012, copy_all},
      {"\\Tessary\\None", nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    files_.OpenRecordFile(kCardPath, 1, 256);
    files_.OpenRecordFile(c.path, 2, 256, WriteMode::kBuffered);
    CopyRecords(files_, 1, 2, 256, c.count, c.drop);
    // The copy is buffered, so the file is complete only after this.
    files_.CloseAllFiles();
    const std::string name(c.path.substr(c.path.rfind('\\') + 1));
    // Compared as a bool because a mismatch would otherwise print some 5 MB of records.
    EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/" + name) == c.expected, true)
        << name;
  }
}

TEST_F(FilesTest, DeleteEntry) {
  const std::string tessary = drive_.tessary();
  EXPECT_EQ(FailureOf([&] { files_.DeleteEntry(tessary, "Quillbox.fil"); }),
            ErrorCode::kFileNotFound);
  EXPECT_EQ(FailureOf([&] {
              files_.DeleteEntry(drive_.path() + "/Missing", "Quillbox.fil");
            }),
            ErrorCode::kFileNotFound);

  // Open under another name is open all the same.
  files_.OpenRecordFile(kCardPath, 1, 256);
  // A hard link is a second name for the same file, so comparing names would miss that it is open.
  // The check has to recognise the file itself.
  ASSERT_EQ(link(drive_.card_file().c_str(), (tessary + "/Other").c_str()), 0);
  EXPECT_EQ(FailureOf([&] { files_.DeleteEntry(tessary, "Other"); }),
            ErrorCode::kFileAlreadyOpen);
  files_.CloseAllFiles();
  files_.DeleteEntry(tessary, "Quillbox.fil");
  EXPECT_FALSE(FileExists(drive_.card_file()));
}

TEST_F(FilesTest, RefusedModesFallBack) {
  if (!CanRunUnprivileged(drive_)) {
    GTEST_SKIP() << "root cannot be given up here";
  }
  std::string tessary = drive_.tessary();
  WriteFileBytes(tessary + "/ReadOnly", MakeRecord("kept"));
  WriteFileBytes(tessary + "/WriteOnly", MakeRecord("kept"));
  WriteFileBytes(tessary + "/Neither", "");
  chmod((tessary + "/ReadOnly").c_str(), 0444);
  chmod((tessary + "/WriteOnly").c_str(), 0222);
  chmod((tessary + "/Neither").c_str(), 0);
  // Comes last, since creating the files above needs a writable directory. Later it is what makes
  // creating and deleting fail.
  chmod(tessary.c_str(), 0555);
  // Root is not held back by permission bits, so the checks run without its rights, on a
  // RecordFiles of their own.
  ExpectUnprivileged([tessary] {
    RecordFiles files;
    std::string failures;
    failures += Expect(
        FailureOf([&] { files.OpenRecordFile("\\Tessary\\ReadOnly", 1, 256); }),
        std::nullopt, "open read-only");
    failures += Expect(FailureOf([&] { files.ReadRecord(1, 1); }), std::nullopt,
                       "read");
    // "k" is the first letter of "kept". IsOpen is asked first because MapFields would throw on a
    // number that failed to open.
    if (files.IsOpen(1) && files.MapFields(1, {1})[0].text() != "k") {
      failures += "read the wrong bytes\n";
    }
    // A file whose mode forbids writing gives kPathFileAccessError, where a read-only medium gives
    // kPermissionDenied.
    failures +=
        Expect(FailureOf([&] { files.WriteRecord(1, 1); }),
               ErrorCode::kPathFileAccessError, "write a read-only file");
    failures += Expect(FailureOf([&] {
                         files.OpenRecordFile("\\Tessary\\WriteOnly", 2, 256);
                       }),
                       std::nullopt, "open write-only");
    failures +=
        Expect(FailureOf([&] { files.ReadRecord(2, 1); }),
               ErrorCode::kPathFileAccessError, "read a write-only file");
    failures += Expect(FailureOf([&] { files.WriteRecord(2, 2); }),
                       std::nullopt, "write a write-only file");
    // Frees numbers 1 and 2, as number 1 is used again below; otherwise the opens would fail for
    // the wrong reason.
    files.CloseAllFiles();
    failures += Expect(
        FailureOf([&] { files.OpenRecordFile("\\Tessary\\Neither", 1, 256); }),
        ErrorCode::kPathFileAccessError, "open an unreadable, unwritable file");
    failures += Expect(
        FailureOf([&] { files.OpenRecordFile("\\Tessary\\New", 1, 256); }),
        ErrorCode::kPathFileAccessError, "create in a read-only directory");
    // Removing a name needs write permission on the directory, whatever the file's own mode.
    failures += Expect(
        FailureOf([&] { files.DeleteEntry(tessary, "ReadOnly"); }),
        ErrorCode::kPathFileAccessError, "delete from a read-only directory");
    return failures;
  });
}

}  // namespace
// The tests link the machine's /dev/null into their directories; clearing
// a directory away must not change what a link in it leads to.
TEST(TempDirTest, RemovalLeavesWhatItsLinksLeadToAlone) {
  // Lives outside the inner block, so the link's target is still there to be examined once the
  // inner directory has been removed.
  testing::TempDir outside;
  const std::string kept = outside / "kept";
  std::string removed;
  WriteFileBytes(kept, "x");
  ASSERT_EQ(chmod(kept.c_str(), 0444), 0);
  {
    testing::TempDir dir;
    removed = dir.path();
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::create_symlink(kept, dir / "locked/link");
    // Without write permission the link inside cannot be unlinked, so removal has to change modes
    // first. That is where following the link would alter the target's 0444.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0500), 0);
  }
  struct stat info {};
  ASSERT_EQ(stat(kept.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions to compare.
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_FALSE(FileExists(removed));
}

}  // namespace quillbox
