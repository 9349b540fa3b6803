// The browser as a person meets it: the real program in a terminal
// emulator, under terminals of 256 and of 8 colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// The marks are blank and the records follow one another without a gap, so card n starts at byte
// 256 * (n - 1). PagesWithWrapAndMarksOnDiskAtOnce works out a byte of the second card from that.
std::string ThreeCards() {
  return MakeRecord("First card", " ", "A1", "one") +
         MakeRecord("Second card", " ", "B2", "two") +
         MakeRecord("Third card", " ", "C3", "three");
}

// Runs once for each TERM value in kTerminalTypes. googletest builds a new fixture for each test,
// so drive_ is new too and a test has to write its own card file.
class BrowseTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Call it after the card file is as the test wants it, since the program is started here. Settle
  // comes before the return, so that the caller can read the first screen straight away.
  std::unique_ptr<VtermTerminal> Start() {
    auto term = std::make_unique<VtermTerminal>(
        std::vector<std::string>{QUILLBOX_PATH},
        Environment{{"TERM", GetParam()}, {"QUILLBOX_DRIVE", drive_.path()}});
    term->Settle();
    return term;
  }
  // The prefix is cut by its length in bytes, not columns: each │ takes three bytes in UTF-8, so 4
  // + 4 * 3 + 1 = 17 bytes go. Padding and the right border stay on the end, which is why callers
  // compare a leading part only.
  static std::string Heading(const VtermTerminal& term) {
    return term.RowText(9).substr(std::string("    ││││ ").size());
  }

  TempDrive drive_;
};

TEST_P(BrowseTest, FirstScreenCellByCell) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  auto term = Start();
  EXPECT_EQ(term->ScreenText(),
            "                                Quillboxes\n\n\n\n"
            "    ┌────────────────────────────────────────────────────┐\n"
            "    │┌───────────────────────────────────────────────────┴┐\n"
            "    ││┌───────────────────────────────────────────────────┴┐\n"
            "    │││┌───────────────────────────────────────────────────┴┐\n"
            "    ││││ First card                                         │\n"
            "    ││││ one                                                │\n"
            "    ││││                                                    │\n"
            "    └│││                                                    │\n"
            "     └││                                                    │\n"
            "      └│ A1                                          1 of  3│\n"
            "       └────────────────────────────────────────────────────┘\n"
            "\n"
            "         <+>Page Forward               <L>ist Summary\n"
            "         <->Page Backward              <M>ark for Deletion\n"
            "         <A>dd Record                  <Q>uit/Save\n"
            "         <C>lear this Record           <P>ack   <S>ort\n"
            "         <E>dit Record                 <R>ecall Record\n"
            "\n\n\n\n");
  struct Expected {
    int row, column;
    PcColours colours;
  };
  // Rows and columns count from 1. Several cells are picked in pairs on either side of a change of
  // colour: on row 21 the R in column 41 has colour 14 and the bracket after it colour 7.
  const Expected cells[] = {
      {1, 1, {14, 1}},   {1, 33, {14, 1}},  {1, 80, {14, 1}},   // title bar
      {5, 5, {2, 0}},    {8, 61, {2, 0}},   {15, 61, {2, 0}},   // frame
      {9, 10, {15, 0}},  {14, 10, {15, 0}}, {14, 60, {15, 0}},  // card text
      {17, 10, {7, 0}},  {17, 11, {14, 0}}, {20, 50, {14, 0}},  // menu, keys
      {21, 41, {14, 0}}, {21, 42, {7, 0}},  {25, 80, {7, 0}},
  };
  for (const Expected& e : cells) {
    EXPECT_EQ(term->Colours(e.row, e.column), e.colours)
        << "row " << e.row << " column " << e.column;
  }
  EXPECT_TRUE(term->alternate_screen());
  EXPECT_FALSE(term->cursor_visible());
}

TEST_P(BrowseTest, PagesWithWrapAndMarksOnDiskAtOnce) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  auto term = Start();
  // Back from card 1 wraps to card 3; the "=" that follows pages forward as "+" does, and wraps
  // from 3 to 1.
  term->SendText("-");
  term->Settle();
  EXPECT_EQ(Heading(*term).substr(0, 10), "Third card");
  term->SendText("=");
  term->Settle();
  EXPECT_EQ(Heading(*term).substr(0, 10), "First card");
  term->SendText("+");
  term->Settle();
  EXPECT_EQ(Heading(*term).substr(0, 11), "Second card");

  term->SendText("m");
  term->Settle();
  // The prefix is 13 bytes but nine columns wide; ten ASCII characters further on is column 20,
  // the cell whose colour is checked next.
  EXPECT_EQ(term->RowText(14).substr(std::string("      └│ ").size() + 10, 3),
            "DEL");
  EXPECT_EQ(term->Colours(14, 20), (PcColours{14, 0}));
  // Read while the program still runs. Card 1 takes 256 bytes and the mark lies at offset 50, so
  // this is the mark of the second card.
  std::string bytes = ReadFileBytes(drive_.card_file());
  EXPECT_EQ(bytes[256 + 50], 'X');  // written before the next key

  term->SendText("r");
  term->Settle();
  EXPECT_EQ(ReadFileBytes(drive_.card_file())[256 + 50], ' ');
  EXPECT_EQ(term->Colours(14, 20), (PcColours{15, 0}));
  term->SendText("Q");
  EXPECT_EQ(term->WaitExit(), 0);
}

TEST_P(BrowseTest, QuitLeavesTheScreenAndTheFile) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  auto term = Start();
  // Two pages forward and the quit go in one piece, so keys that are waiting must be handled in
  // order: card 1, 2, 3, then the end.
  term->SendText("==q");
  EXPECT_EQ(term->WaitExit(), 0);
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_TRUE(term->cursor_visible());
  EXPECT_EQ(term->cursor_row(), 21);
  EXPECT_EQ(term->cursor_column(), 1);
  // The last card must still be readable, in its colours, on the normal screen after the alternate
  // one is left.
  EXPECT_EQ(Heading(*term).substr(0, 10), "Third card");
  EXPECT_EQ(term->Colours(1, 1), (PcColours{14, 1}));
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), ThreeCards());
}

TEST_P(BrowseTest, MissingDirectoryIsReportedAndExitsOne) {
  std::filesystem::remove(drive_.tessary());
  // Settled once the report's pause, which drops keys typed during it, is
  // over and the program waits for the key.
  auto term = Start();
  // The first 48 characters end with the address, so whatever follows on the row is not compared.
  EXPECT_EQ(term->RowText(2).substr(0, 48),
            "Path not found in module QUILLBOX at address 000");
  EXPECT_EQ(term->RowText(4), "Hit any key to return to system");
  term->SendText("x");
  EXPECT_EQ(term->WaitExit(), 1);
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_EQ(term->RowText(2).substr(0, 14), "Path not found");
  // The cause comes once the terminal is given back: on the normal screen,
  // under the report where the program left the cursor.
  std::string cause;
  for (int row = 5; row < term->cursor_row(); ++row) {
    std::string text = term->RowText(row);
    // A long line wraps: a blank at a row's end is part of it.
    if (row + 1 < term->cursor_row()) text.resize(80, ' ');
    cause += text;
  }
  EXPECT_EQ(cause, "quillbox: " + drive_.tessary() +
                       ": no such directory; create it with: mkdir " +
                       drive_.tessary());
  // The message only tells how to make the directory; the program must not make it.
  EXPECT_FALSE(FileExists(drive_.tessary()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, BrowseTest,
                         ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) {
                           // googletest takes only letters, digits and underscores in these names,
                           // and a TERM value such as xterm-256color has a hyphen.
                           return TestNameOf(info.param);
                         });

}  // namespace
}  // namespace quillbox::testing
