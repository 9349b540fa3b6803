#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/backends.h"
#include "support/cards.h"
#include "support/failure.h"
#include "support/faults.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::FailureOf;
using testing::FileExists;
using testing::MakeRecord;
using testing::ReadFileBytes;
using testing::TempDrive;
using testing::WriteFileBytes;

class SystemTest : public ::testing::Test {
 protected:
  std::set<std::string> TessaryNames() const {
    return testing::EntryNames(drive_.tessary());
  }
  std::string Row(int row) const { return console_.grid().RowText(row); }

  TempDrive drive_;
  ScriptedBackend backend_;
  Console console_{backend_};
  RecordFiles files_;
};

TEST_F(SystemTest, RenameReplacesTheFileOfTheNameInAnyCase) {
  WriteFileBytes(drive_.tessary() + "/QUILLBOX.FIL", MakeRecord("old"));
  WriteFileBytes(drive_.tessary() + "/tempfile.tmp", MakeRecord("new"));
  RunCommand(console_, "Rename \\Tessary\\TempFile.tmp Quillbox.Fil");
  EXPECT_EQ(TessaryNames(), std::set<std::string>{"QUILLBOX.FIL"});
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/QUILLBOX.FIL"),
            MakeRecord("new"));
  EXPECT_EQ(Row(1), std::string(80, ' ')) << "a rename writes nothing";
}

TEST_F(SystemTest, RenameRefusesToGuessBetweenSpellings) {
  WriteFileBytes(drive_.tessary() + "/QUILLBOX.FIL", MakeRecord("one"));
  WriteFileBytes(drive_.tessary() + "/Quillbox.fil", MakeRecord("two"));
  WriteFileBytes(drive_.tessary() + "/tempfile.tmp", MakeRecord("new"));
  EXPECT_EQ(FailureOf([&] {
              RunCommand(console_,
                         "Rename \\Tessary\\TempFile.tmp Quillbox.Fil");
            }),
            ErrorCode::kPathFileAccessError);
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/QUILLBOX.FIL"),
            MakeRecord("one"));
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/Quillbox.fil"),
            MakeRecord("two"));
  // The spelling given, where it exists, is the one replaced.
  RunCommand(console_, "Rename \\Tessary\\TempFile.tmp Quillbox.fil");
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/Quillbox.fil"),
            MakeRecord("new"));
  EXPECT_EQ(TessaryNames(),
            (std::set<std::string>{"QUILLBOX.FIL", "Quillbox.fil"}));
}

TEST_F(SystemTest, RenameTakesTheNewNameAsGiven) {
  WriteFileBytes(drive_.tessary() + "/Quillbox.wrk", MakeRecord("sorted"));
  RunCommand(console_, "  rEn\t\\tessary\\Quillbox.Wrk   Quillbox.Fil ");
  EXPECT_EQ(TessaryNames(), std::set<std::string>{"Quillbox.Fil"});
}

TEST_F(SystemTest, RenameOntoItselfLeavesTheFile) {
  WriteFileBytes(drive_.card_file(), MakeRecord("card"));
  RunCommand(console_, "RENAME \\Tessary\\Quillbox.fil QUILLBOX.FIL");
  EXPECT_EQ(TessaryNames(), std::set<std::string>{"Quillbox.fil"});
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), MakeRecord("card"));
}

TEST_F(SystemTest, FailedRenamesEndTheProgram) {
  WriteFileBytes(drive_.card_file(), MakeRecord("card"));
  struct Case {
    std::string line;
    ErrorCode code;
  } cases[] = {
      {"Rename \\Tessary\\TempFile.tmp Quillbox.Fil",
       ErrorCode::kPathFileAccessError},
      {"Rename \\Tessary Quillbox.Fil", ErrorCode::kPathFileAccessError},
      {"Rename \\Missing\\TempFile.tmp Quillbox.Fil", ErrorCode::kPathNotFound},
      {"Rename \\Tessary\\Quillbox.fil \\Tessary\\Other",
       ErrorCode::kBadFileName},
      {"Rename \\Tessary\\Quillbox.fil ..", ErrorCode::kBadFileName},
      {"Rename \\Tessary\\Quillbox.fil", ErrorCode::kIllegalFunctionCall},
      {std::string(125, ' '), ErrorCode::kIllegalFunctionCall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { RunCommand(console_, c.line); }), c.code)
        << c.line;
  }
  EXPECT_EQ(TessaryNames(), std::set<std::string>{"Quillbox.fil"});
  EXPECT_FALSE(console_.cursor_visible());
}

TEST_F(SystemTest, UnknownCommandShowsANotice) {
  console_.MoveCursor(14, 57);
  // The longest line taken.
  std::string line = "dir " + std::string(120, 'x');
  RunCommand(console_, line);
  EXPECT_EQ(Row(14).substr(56), "Unknown command: dir    ");
  EXPECT_EQ(console_.row(), 15);
  EXPECT_FALSE(console_.cursor_visible());
}

TEST_F(SystemTest, EndProgramClosesFilesAndShowsTheCursor) {
  files_.OpenRecordFile("\\Tessary\\Quillbox.fil", 1, 256);
  try {
    EndProgram(console_, files_);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status(), 0);
  }
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_TRUE(console_.cursor_visible());
}

TEST_F(SystemTest, FatalReportAtTheCursorClosesFiles) {
  files_.OpenRecordFile("\\Tessary\\Quillbox.fil", 1, 256);
  console_.MoveCursor(14, 57);
  ReportFatalError(
      console_, files_,
      FatalError(ErrorCode::kBadRecordNumber, Operation::kReadRecord));
  EXPECT_EQ(Row(15).substr(0, 58),
            "Bad record number in module QUILLBOX at address 0004:003F ");
  EXPECT_EQ(console_.row(), 16);
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_EQ(backend_.waits(), 0) << "no key wait without a terminal";
}

TEST_F(SystemTest, FatalReportOnATerminalWaitsForAKey) {
  files_.OpenRecordFile("\\Tessary\\Quillbox.wrk", 2, 256,
                        WriteMode::kBuffered);
  files_.WriteRecord(2, 1);
  backend_.set_interactive(true);
  backend_.Type("early keys");
  {
    // The buffered record cannot be written when the report closes it.
    testing::FileSizeLimit nothing_more(0);
    ReportFatalError(console_, files_,
                     FatalError(ErrorCode::kDiskFull, Operation::kWriteRecord));
  }
  EXPECT_FALSE(files_.IsOpen(2)) << "a failing close does not stop the report";
  EXPECT_EQ(Row(2).substr(0, 49),
            "Disk full in module QUILLBOX at address 0005:003D");
  EXPECT_EQ(Row(4).substr(0, 31), "Hit any key to return to system");
  EXPECT_EQ(console_.row(), 5);
  EXPECT_EQ(backend_.waits(), 1) << "typeahead was discarded";
}

}  // namespace
}  // namespace quillbox
