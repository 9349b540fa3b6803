// "S" in a terminal emulator: the progress screen left behind, the exit
// status and the sorted file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// A progress line as the terminal shows it, trailing blanks trimmed; a
// number too wide for "#### " is a percent sign and its digits.
std::string Progress(int n, const std::string& heading) {
  std::string number = std::to_string(n);
  if (number.size() > 4) return "%" + number + " " + heading;
  return std::string(4 - number.size(), ' ') + number + " " + heading;
}

class SortE2eTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SortE2eTest, SLeavesTheProgressAndEnds) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("delta", " ", "D") +
                                        MakeRecord("Bravo", "X", "B") +
                                        MakeRecord("alpha", " ", "A1") +
                                        MakeRecord("Charlie", " ", "C") +
                                        MakeRecord("ALPHA", " ", "A2"));
  VtermTerminal term({QUILLBOX_PATH},
                     {{"TERM", GetParam()}, {"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  term.SendText("s");
  EXPECT_EQ(term.WaitExit(), 0);

  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            MakeRecord("alpha", " ", "A1") + MakeRecord("ALPHA", " ", "A2") +
                MakeRecord("Bravo", "X", "B") +
                MakeRecord("Charlie", " ", "C") +
                MakeRecord("delta", " ", "D"));
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});

  // The last screen stays on the terminal's own screen.
  EXPECT_FALSE(term.alternate_screen());
  EXPECT_EQ(term.ScreenText(),
            "Indexing...\n"
            "Opening New Quillboxes...\n"
            "Writing...\n" +
                Progress(1, "alpha") + "\n" + Progress(2, "ALPHA") + "\n" +
                Progress(3, "Bravo") + "\n" + Progress(4, "Charlie") + "\n" +
                Progress(5, "delta") + "\n" + std::string(17, '\n'));
  EXPECT_EQ(term.Colours(1, 1), (PcColours{14, 0}));
  EXPECT_EQ(term.Colours(8, 5), (PcColours{14, 0}));
  EXPECT_EQ(term.cursor_row(), 9);
  EXPECT_EQ(term.cursor_column(), 1);
  EXPECT_TRUE(term.cursor_visible());
}

TEST_P(SortE2eTest, ManyCardsScrollWithoutAPaintPerLine) {
  constexpr int kCards = 20000;
  TempDrive drive;
  std::string bytes;
  std::vector<std::string> headings;
  for (int i = 0; i < kCards; ++i) {
    // Every number from 0 to 19999 once, in a scrambled order.
    std::string heading =
        "Card " + std::to_string(100000 + (i * 7919) % kCards);
    headings.push_back(heading);
    bytes += MakeRecord(heading);
  }
  WriteFileBytes(drive.card_file(), bytes);
  std::sort(headings.begin(), headings.end());

  VtermTerminal term({QUILLBOX_PATH},
                     {{"TERM", GetParam()}, {"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  uint64_t before = term.bytes_received();
  term.SendText("S");
  EXPECT_EQ(term.WaitExit(), 0);

  std::string sorted;
  for (const std::string& heading : headings) sorted += MakeRecord(heading);
  EXPECT_TRUE(ReadFileBytes(drive.card_file()) == sorted);
  for (int row = 1; row <= 23; ++row) {
    int n = kCards - 23 + row;
    EXPECT_EQ(term.RowText(row), Progress(n, headings[n - 1])) << row;
  }
  EXPECT_EQ(term.RowText(24), "");
  // Painting each of the 20,000 lines would send well over a megabyte.
  EXPECT_LT(term.bytes_received() - before, 400'000u);
}

INSTANTIATE_TEST_SUITE_P(Terminals, SortE2eTest,
                         ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) {
                           return TestNameOf(info.param);
                         });

}  // namespace
}  // namespace quillbox::testing
