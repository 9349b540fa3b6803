/*
 * Paints cards through the store and the screen, without the browser's key loop, and compares the
 * resulting grid cell by cell. Paint runs the full sequence from writing the file to showing the
 * card, and the tests then read text and colours back from the console. Colours come as two hex
 * digits a cell, foreground first, so "e1" is 14 on 1 and cell n starts at offset (n - 1) * 2.
 */
#include "screen/card_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "files/record_file.h"
#include "store/card_store.h"
#include "support/cards.h"
#include "support/screen_fixture.h"
#include "support/temp_dir.h"
#include "terminal/console.h"

namespace quillbox {
namespace {

using testing::MakeRecord;
using testing::Repeat;
using testing::WriteFileBytes;

// The colours of a row as runs: {{"20", 58}, {"70", 22}} and so on.
std::string Runs(std::initializer_list<std::pair<const char*, int>> runs) {
  std::string out;
  // The counts of a full row must add up to 80 cells, as 58 + 22 do, or the comparison fails on
  // length alone.
  for (const auto& [colours, count] : runs) out += Repeat(colours, count);
  return out;
}

class CardScreenTest : public testing::ScreenFixture {
 protected:
  void Paint(const std::string& bytes, float position, double monochrome = 0) {
    // A test may paint more than once, and the card file is still open from the time before when
    // it is about to be rewritten.
    files_.CloseAllFiles();
    WriteFileBytes(drive_.card_file(), bytes);
    console_.ClearScreen();
    // The position has to be set before LoadCard, which reads the card found there.
    store_.set_position(position);
    store_.OpenCardFile();
    screen_.DrawCardScreen(monochrome);
    store_.LoadCard();
    // Shown last, so that the card's text lands inside the frame already drawn.
    screen_.ShowCard();
  }
  const Grid& grid() const { return console_.grid(); }
};

// The raw string opens with a line break, so its first full line is row 1; the heading is then on
// row 9 and the code on row 14. Rows carry no trailing blanks.
const char kMarkedCardTwo[] = R"(
                                Quillboxes



    ┌────────────────────────────────────────────────────┐
    │┌───────────────────────────────────────────────────┴┐
    ││┌───────────────────────────────────────────────────┴┐
    │││┌───────────────────────────────────────────────────┴┐
    ││││ Alpha heading                                      │
    ││││ first line                                         │
    ││││ second line                                        │
    └│││ third                                              │
     └││ fourth                                             │
      └│ AB123     DEL                               2 of  3│
       └────────────────────────────────────────────────────┘

         <+>Page Forward               <L>ist Summary
         <->Page Backward              <M>ark for Deletion
         <A>dd Record                  <Q>uit/Save
         <C>lear this Record           <P>ack   <S>ort
         <E>dit Record                 <R>ecall Record




)";

TEST_F(CardScreenTest, FirstScreenCellByCell) {
  Paint(MakeRecord("one") +
            MakeRecord("Alpha heading", "X", "AB123", "first line",
                       "second line", "third", "fourth") +
            MakeRecord("three"),
        2);
  EXPECT_EQ("\n" + grid().ToString(), kMarkedCardTwo);
  // Where ShowCard leaves the cursor, and the colours it leaves in force for whatever is written
  // next.
  EXPECT_EQ(console_.row(), 15);
  EXPECT_EQ(console_.column(), 1);
  EXPECT_EQ(console_.foreground(), 14);
  EXPECT_EQ(console_.background(), 0);

  EXPECT_EQ(grid().RowColours(1), Repeat("e1", 80));
  // The frame's colour starts at column 1, blanks included, and ends with the frame: column 58 on
  // row 5, but 61 on row 8, as each card behind is set one column further left.
  EXPECT_EQ(grid().RowColours(5), Runs({{"20", 58}, {"70", 22}}));
  EXPECT_EQ(grid().RowColours(8), Runs({{"20", 61}, {"70", 19}}));
  // Nine cells of frame and margin, the 50 cells of the heading from column 10, then a margin and
  // the right edge up to column 61.
  EXPECT_EQ(grid().RowColours(9),
            Runs({{"20", 9}, {"f0", 50}, {"20", 2}, {"70", 19}}));
  // Row 14: the code and the indicator in 15 on 0, "DEL" in 14 on 0.
  EXPECT_EQ(grid().RowColours(14), Runs({{"20", 9},
                                         {"f0", 10},
                                         {"e0", 3},
                                         {"f0", 38},
                                         {"20", 1},
                                         {"70", 19}}));
  EXPECT_EQ(grid().RowColours(15), Runs({{"20", 61}, {"70", 19}}));
  // Menu texts in 7 on 0, the hot-key letters in 14 on 0.
  EXPECT_EQ(grid().RowColours(20), Runs({{"70", 10},
                                         {"e0", 1},
                                         {"70", 29},
                                         {"e0", 1},
                                         {"70", 8},
                                         {"e0", 1},
                                         {"70", 30}}));
}

TEST_F(CardScreenTest, MonochromeChangesOnlyTitleAndFrame) {
  // Only exactly 1 selects monochrome: 2 and 0.5 are not zero, yet they paint in colour. The 0
  // after the 1 shows that a repaint brings the colours back.
  for (double flag : {1.0, 0.0, 2.0, 0.5}) {
    SCOPED_TRACE(flag);
    Paint(MakeRecord("one"), 1, flag);
    bool mono = flag == 1.0;
    EXPECT_EQ(grid().RowColours(1), Repeat(mono ? "07" : "e1", 80));
    // 116 digits are the 58 cells of the frame's top edge.
    EXPECT_EQ(grid().RowColours(5).substr(0, 116),
              Repeat(mono ? "70" : "20", 58));
    // Offset 20 is column 11, and offset 18 below is column 10, the first cell of the heading.
    EXPECT_EQ(grid().RowColours(17).substr(20, 2), "e0");  // the letter "+"
    EXPECT_EQ(grid().RowColours(9).substr(18, 2), "f0");
  }
}

TEST_F(CardScreenTest, IndicatorFormFollowsTheLargerOfPositionAndCount) {
  struct Case {
    double position, count;
    int column;  // where the indicator starts
    std::string text;
  };
  // The long form starts once either number reaches 100, as position 100 of 99 does. 99.5 is still
  // below that, so it takes the short form, rounds to 100 and overflows two places, which the "%"
  // marks; 12345 overflows the four places of the long form likewise.
  const Case cases[] = {
      {1, 0, 53, " 1 of  0"},          {5, 99, 53, " 5 of 99"},
      {1, 99.5, 53, " 1 of %100"},     {1, 100, 49, "   1 of  100"},
      {1, 100.25, 49, "   1 of  100"}, {1, 101, 49, "   1 of  101"},
      {100, 99, 49, " 100 of   99"},   {3, 12345, 49, "   3 of %12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    console_.ClearScreen();
    screen_.WriteIndicator(c.position, c.count);
    EXPECT_EQ(grid().RowText(14, c.column, c.text.size()), c.text);
    // The short form must write nothing in columns 49 to 52, where the long form would begin.
    EXPECT_EQ(grid().RowText(14, 1, c.column - 1),
              std::string(c.column - 1, ' '));
  }
}

TEST_F(CardScreenTest, ShowCardBlanksWhatTheCardBeforeLeft) {
  std::string bytes;
  // 101 cards force the long indicator, and the first is marked and has a full heading, so there
  // is something to blank in each place.
  for (int i = 1; i <= 101; ++i)
    bytes += MakeRecord(std::string(50, 'h'), i == 1 ? "X" : " ");
  Paint(bytes, 1);
  EXPECT_EQ(grid().RowText(14, 20, 3), "DEL");
  EXPECT_EQ(grid().RowText(14, 49, 12), "   1 of  101");
  // The same screen for a short file: the long form and "DEL" are gone.
  files_.CloseAllFiles();
  WriteFileBytes(drive_.card_file(), MakeRecord("short"));
  // The screen is neither cleared nor redrawn from here on, so ShowCard alone has to overwrite the
  // old text.
  store_.OpenCardFile();
  store_.set_position(1);
  store_.LoadCard();
  screen_.ShowCard();
  // Columns 10 to 60 in one piece: 43 blanks cover the code, "DEL" and the start of the long form,
  // and the short form fills the last 8.
  EXPECT_EQ(grid().RowText(14, 10, 51), std::string(43, ' ') + " 1 of  1");
  EXPECT_EQ(grid().RowText(9, 10, 50), "short" + std::string(45, ' '));
}

TEST_F(CardScreenTest, FieldBytesShowAsGlyphsAndControlCodesAct) {
  // Built up byte by byte because a string made from a literal would end at the NUL.
  std::string heading = "a";
  heading += '\x01';
  heading += '\xB3';
  heading += '\x7F';
  heading += '\0';
  heading += 'z';
  Paint(MakeRecord(heading), 1);
  // Code 1, B3 and 7F show as their code page 437 glyphs, and the NUL takes up a cell that looks
  // blank.
  EXPECT_EQ(grid().RowText(9, 10, 6), "a☺│⌂ z");
  // A heading holding code 12 clears the screen when shown.
  Paint(MakeRecord(std::string("x\x0cy")), 1);
  // Code 12 also homes the cursor, so the rest of the heading goes on from row 1, column 1, and
  // the frame drawn before is gone.
  EXPECT_EQ(grid().RowText(1, 1, 1), "y");
  EXPECT_EQ(grid().RowText(5).find("┌"), std::string::npos);
}

}  // namespace
}  // namespace quillbox
