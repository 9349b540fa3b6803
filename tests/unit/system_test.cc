/*
 * Checks both ways out of the program, the ordinary end and the fatal report, on a scripted
 * console and a temporary drive. Each test first opens a record file, so that IsOpen afterwards
 * shows whether the ending closed it. The report is tried with and without a terminal, because
 * only a terminal makes it wait for a key.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/faults.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::TempDrive;

class SystemTest : public ::testing::Test {
 protected:
  std::string Row(int row) const { return console_.grid().RowText(row); }

  // The order of the members matters: console_ is built on backend_, and files_, declared last, is
  // destroyed first, while the temporary drive still exists.
  TempDrive drive_;
  ScriptedBackend backend_;
  Console console_{backend_};
  RecordFiles files_;
};

TEST_F(SystemTest, EndProgramClosesFilesAndShowsTheCursor) {
  files_.OpenRecordFile("\\Tessary\\Quillbox.fil", 1, 256);
  EXPECT_EQ(EndProgram(console_, files_), 0);
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_TRUE(console_.cursor_visible());
}

TEST_F(SystemTest, FatalReportAtTheCursorClosesFiles) {
  files_.OpenRecordFile("\\Tessary\\Quillbox.fil", 1, 256);
  console_.MoveCursor(14, 57);
  ReportFatalError(
      console_, files_,
      FatalError(ErrorCode::kBadRecordNumber, Operation::kReadRecord));
  // The cursor stood in the middle of row 14, so the message starts on row 15 and leaves the
  // cursor on row 16.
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
