// One copy at a time: a second quillbox on the same card file, in a terminal
// or from a script, ends through the fatal report and changes nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

constexpr char kRefusal[] =
    "Permission denied in module QUILLBOX at address 000C:0046";

TEST(LockE2eTest, SecondCopyEndsThroughTheReportAndChangesNothing) {
  TempDrive drive;
  const std::string cards = MakeRecord("First") + MakeRecord("Second");
  WriteFileBytes(drive.card_file(), cards);
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};
  VtermTerminal first({QUILLBOX_PATH}, environment);
  first.Settle();

  VtermTerminal second({QUILLBOX_PATH}, environment);
  // Past the report's pause, which discards keys sent during it.
  second.Settle();
  EXPECT_NE(second.ScreenText().find(kRefusal), std::string::npos)
      << second.ScreenText();
  EXPECT_NE(second.ScreenText().find("Hit any key to return to system"),
            std::string::npos);
  second.SendText("m");
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);

  // The first copy goes on as if nothing had happened.
  first.SendText("m");
  first.Settle();
  first.SendText("q");
  EXPECT_EQ(first.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            MakeRecord("First", "X") + MakeRecord("Second"));
}

// The loss the lock prevents: a pack from a script while a card is being
// added in the browser would rename its copy over the added card.
TEST(LockE2eTest, PackFromAScriptWaitsForNoAddInProgress) {
  TempDrive drive;
  const std::string cards = MakeRecord("Gone", "X") + MakeRecord("Kept");
  WriteFileBytes(drive.card_file(), cards);
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};
  VtermTerminal browser({QUILLBOX_PATH}, environment);
  browser.Settle();
  browser.SendText("a");
  browser.Settle();

  ProcessResult pack =
      RunProcess({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}}, "p");
  EXPECT_EQ(pack.status, 1);
  EXPECT_NE(pack.out.find(kRefusal), std::string::npos) << pack.out;
  EXPECT_EQ(pack.err,
            "quillbox: " + drive.tessary() + ": another quillbox (pid " +
                std::to_string(browser.pid()) + ") holds the card file\n");
  EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});

  for (int field = 0; field < 6; ++field) {
    browser.SendKey(VTERM_KEY_ENTER);
    browser.Settle();
  }
  browser.SendText("q");
  EXPECT_EQ(browser.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), cards + MakeRecord("Gone", "X"));

  // With the browser gone, the script's pack runs.
  pack = RunProcess({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}}, "p");
  EXPECT_EQ(pack.status, 0) << pack.out << pack.err;
  EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord("Kept"));
}

}  // namespace
}  // namespace quillbox::testing
