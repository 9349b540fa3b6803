// Editing and adding cards in the real program in a terminal emulator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// The parameter is the TERM value the program is started with, so each test body runs once per
// terminal type.
class EditorTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The card file must be written before the program starts on it. The first Settle lets the
  // opening screen be drawn before a test sends keys.
  std::unique_ptr<VtermTerminal> Start(const std::string& cards) {
    WriteFileBytes(card_file(), cards);
    auto term = std::make_unique<VtermTerminal>(
        std::vector<std::string>{QUILLBOX_PATH},
        Environment{{"TERM", GetParam()}, {"QUILLBOX_DRIVE", drive_.path()}});
    term->Settle();
    return term;
  }
  void Press(VtermTerminal& term, VTermKey key) {
    term.SendKey(key);
    term.Settle();
  }
  // The one cell of a row's field that shows the editor's cursor.
  static int HighlightedColumn(const VtermTerminal& term, int row) {
    // Columns start at 10, so 0 is free to mean that no cell has the cursor's colours; -1 means
    // more than one has, which fails a comparison with a real column.
    int found = 0;
    for (int column = 10; column <= 59; ++column) {
      if (term.Colours(row, column) == PcColours{14, 4}) {
        if (found != 0) return -1;
        found = column;
      }
    }
    return found;
  }
  std::string card_file() const { return drive_.card_file(); }

  // gtest builds a new fixture for each test, so no cards carry over. The drive outlives the
  // terminal, which is a local of the test body.
  TempDrive drive_;
};

TEST_P(EditorTest, EditsInPlaceWithArrowsTypingAndBackspace) {
  const std::string second = MakeRecord("Beta", "X", "B2", "two");
  auto term =
      Start(MakeRecord("Alpha", " ", "A1", "one", "l2", "l3", "l4") + second);
  term->SendText("e");
  term->Settle();
  EXPECT_EQ(HighlightedColumn(*term, 9), 10);

  term->SendText("Xy");  // overtypes "Al"
  term->Settle();
  EXPECT_EQ(HighlightedColumn(*term, 9), 12);
  EXPECT_EQ(term->Colours(9, 10), (PcColours{15, 0}));
  // "Xypha" now stands in columns 10 to 14: two steps from the "p" at 12 reach the last "a" at 14.
  Press(*term, VTERM_KEY_RIGHT);
  Press(*term, VTERM_KEY_RIGHT);
  EXPECT_EQ(HighlightedColumn(*term, 9), 14);
  Press(*term, VTERM_KEY_BACKSPACE);  // blanks the "h"
  EXPECT_EQ(HighlightedColumn(*term, 9), 13);
  EXPECT_EQ(term->Cell(9, 13).glyph, " ");
  Press(*term, VTERM_KEY_LEFT);
  EXPECT_EQ(HighlightedColumn(*term, 9), 12);

  // Enter is pressed with the cursor on the "p", yet the text to its right must stay: the field
  // becomes "Xyp a", not cut at column 12.
  Press(*term, VTERM_KEY_ENTER);
  // The heading is shown again in 15 on 0 and Line 1 has the cursor.
  EXPECT_EQ(term->RowText(9).substr(std::string("    ││││ ").size(), 5),
            "Xyp a");
  EXPECT_EQ(HighlightedColumn(*term, 9), 0);
  EXPECT_EQ(HighlightedColumn(*term, 10), 10);
  EXPECT_EQ(ReadFileBytes(card_file()).substr(0, 5),
            "Alpha");  // not yet stored

  term->SendText("O");
  term->Settle();
  // The heading took the first Enter; these five leave the other fields, and the card is in the
  // file after the last.
  for (int row = 10; row <= 14; ++row) Press(*term, VTERM_KEY_ENTER);
  EXPECT_EQ(HighlightedColumn(*term, 14), 0);
  EXPECT_EQ(term->Colours(14, 10), (PcColours{15, 0}));
  // Comparing the whole file also shows that the second card kept its place and bytes.
  EXPECT_EQ(ReadFileBytes(card_file()),
            MakeRecord("Xyp a", " ", "A1", "One", "l2", "l3", "l4") + second);
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
}

TEST_P(EditorTest, AddWithSixEntersAppendsACopy) {
  const std::string cards =
      MakeRecord("First") + MakeRecord("Second", "X", "S2");
  auto term = Start(cards);
  // "-" on the first card wraps to the last, so "a" starts from a copy of "Second".
  term->SendText("-a");
  term->Settle();
  // Eleven bytes: eight of text and three for the UTF-8 border. The unsaved card counts as 3 while
  // the file holds 2.
  EXPECT_EQ(term->RowText(14).substr(term->RowText(14).size() - 11),
            " 3 of  2│");
  EXPECT_EQ(term->Colours(14, 53), (PcColours{14, 0}));
  EXPECT_EQ(HighlightedColumn(*term, 9), 10);
  for (int field = 0; field < 6; ++field) Press(*term, VTERM_KEY_ENTER);
  EXPECT_EQ(ReadFileBytes(card_file()),
            cards + MakeRecord("Second", "X", "S2"));
  term->SendText("-");  // the new card is the current one
  term->Settle();
  EXPECT_EQ(term->RowText(14).substr(term->RowText(14).size() - 11),
            " 2 of  3│");
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
}

// A typed character without a byte is stored in its plain form where that is
// one character, and otherwise not at all.
TEST_P(EditorTest, TypedCharactersWithoutAByteTakeTheirPlainForm) {
  auto term = Start(MakeRecord("abcdefgh"));
  term->SendText("e");
  term->Settle();
  // Six characters are stored over "abcdef": "ø" as "o", "é" as its byte 82 hex, the euro sign and
  // the Chinese character not at all. "gh" remains.
  term->SendText("S\u00F8ren\u20AC\u738B\u00E9");
  term->Settle();
  for (int field = 0; field < 6; ++field) Press(*term, VTERM_KEY_ENTER);
  EXPECT_EQ(ReadFileBytes(card_file()), MakeRecord("Soren\x82gh"));
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EditorTest,
                         ::testing::Values("xterm-256color", "screen"),
                         [](const auto& info) {
                           // gtest takes only letters, digits and underscores in a test name, and
                           // "xterm-256color" has a hyphen.
                           return TestNameOf(info.param);
                         });

}  // namespace
}  // namespace quillbox::testing
