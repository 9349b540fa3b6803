// "P" in a terminal emulator: the screen after the pack and the file's bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// The glyphs of `width` cells from a row and column.
std::string CellsText(const VtermTerminal& term, int row, int column,
                      int width) {
  std::string text;
  for (int c = column; c < column + width; ++c) text += term.Cell(row, c).glyph;
  return text;
}

TEST(PackE2eTest, PShowsCardOneOfThePackedFile) {
  TempDrive drive;
  const std::string kept = MakeRecord("Second", " ", "B2", "kept line") +
                           MakeRecord("Fourth", "x", "D4");
  WriteFileBytes(drive.card_file(),
                 MakeRecord("First", "X") + kept.substr(0, 256) +
                     MakeRecord("Third", "X") + kept.substr(256));
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};

  VtermTerminal term({QUILLBOX_PATH}, environment);
  term.Settle();
  term.SendText("==");  // away from card 1 first
  term.Settle();
  ASSERT_EQ(CellsText(term, 9, 10, 5), "Third");
  term.SendText("P");
  term.Settle();

  EXPECT_EQ(ReadFileBytes(drive.card_file()), kept);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
  EXPECT_EQ(CellsText(term, 9, 10, 6), "Second");
  EXPECT_EQ(CellsText(term, 10, 10, 9), "kept line");
  EXPECT_EQ(CellsText(term, 14, 53, 8), " 1 of  2");
  // The whole screen is the one a fresh start on the packed file shows.
  const std::string after_pack = term.ScreenText();
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);

  VtermTerminal fresh({QUILLBOX_PATH}, environment);
  fresh.Settle();
  EXPECT_EQ(fresh.ScreenText(), after_pack);
  fresh.SendText("q");
  EXPECT_EQ(fresh.WaitExit(), 0);
}

}  // namespace
}  // namespace quillbox::testing
