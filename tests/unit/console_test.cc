/*
 * Drives a Console over a ScriptedBackend and checks the result through its grid, cursor, colours
 * and the keys it returns. Most tests loop over a table on one console, so each case first resets
 * the screen, cursor or colours that the case before it left behind. Columns run from 1 to 80, and
 * a cursor at 81 means a full row whose line end is still pending. Rows 1 to 24 scroll as a window
 * while row 25 stays where it is.
 */
#include "terminal/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.h"
#include "support/cards.h"
#include "support/scripted_backend.h"
#include "terminal/keys.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

using testing::Repeat;

// ADD_FAILURE records the failure when the call returns normally. An exception of another type is
// not caught here, so it fails the test by leaving it.
template <typename Call>
void ExpectIllegalFunctionCall(Call call) {
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kIllegalFunctionCall);
    EXPECT_EQ(error.operation(), Operation::kConsole);
  }
}

// Strips spaces only, so a row of blanks becomes the empty string.
std::string TrimEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // A row's glyphs with trailing blanks trimmed.
  std::string Text(int row) const {
    return TrimEnd(console_.grid().RowText(row));
  }
  // Every row labelled "row N" in 7 on 0.
  void LabelRows() {
    // Each label is placed by MoveCursor and has no line end, so even the one on row 25 scrolls
    // nothing. The cursor is left behind that last label, and a test must place it before writing
    // on.
    for (int r = 1; r <= kScreenRows; ++r) {
      console_.MoveCursor(r, 1);
      console_.WriteText("row " + std::to_string(r));
    }
  }
  void ExpectCursor(int row, int column) const {
    EXPECT_EQ(console_.row(), row);
    EXPECT_EQ(console_.column(), column);
  }

  // Declared before console_, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  ScriptedBackend backend_;
  Console console_{backend_};
};

TEST_F(ConsoleTest, StartsBlankInWhiteOnBlack) {
  // One line end per row and no trailing blanks, so an empty screen is 25 line ends.
  EXPECT_EQ(console_.grid().ToString(), std::string(25, '\n'));
  // Two characters per cell, foreground then background, so a row is 80 times "70". Values above 9
  // go on as letters: 14 is e, 15 is f and 30 is u.
  EXPECT_EQ(console_.grid().RowColours(25), Repeat("70", 80));
  ExpectCursor(1, 1);
  EXPECT_FALSE(console_.cursor_visible());
}

struct ControlCase {
  const char* name;
  int row, column;  // where the write starts
  std::string text;
  int end_row, end_column;
  std::string row_text;  // the start row afterwards; the rest stays dots
};

// Each case starts on a screen of dots, so any cell a code writes shows.
// The glyph of every byte, typed out from the code page 437 chart: 0 is a
// blank, 1 to 31 and 127 are the pictures, 255 is a no-break space.
TEST(GridTest, EveryByteShowsAsItsCodePage437Glyph) {
  // The leading space is the blank of byte 0. The no-break space of byte 255 is added as an escape
  // because it would look like a plain space here.
  const std::string chart = R"chart( ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼
 !"#$%&'()*+,-./0123456789:;<=>?
@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_
`abcdefghijklmnopqrstuvwxyz{|}~⌂
ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ
áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■)chart"
                            "\u00A0";
  Grid grid;
  // Cells are set directly, since writing the bytes as text would carry out the control codes.
  // Byte 65 goes to row 1 + 2, column 1 + 1, where the chart has its A.
  for (int byte = 0; byte < 256; ++byte) {
    grid.at(1 + byte / 32, 1 + byte % 32).glyph = static_cast<uint8_t>(byte);
  }
  std::string shown;
  for (int row = 1; row <= 8; ++row) {
    if (row > 1) shown += '\n';
    shown += grid.RowText(row, 1, 32);
  }
  EXPECT_EQ(shown, chart);
}

TEST_F(ConsoleTest, ControlCodesActInsteadOfShowing) {
  const std::string dots(80, '.');
  // Tab stops are at 1, 9, 17 and so on to 73, and a tab writes spaces up to the next one: one
  // from column 8, eight from column 9. From column 73 it fills the row and leaves the cursor at
  // 81. The last case gives its length because the text starts with a zero byte, which would
  // otherwise end it.
  const std::vector<ControlCase> cases = {
      {"tab from column 1", 3, 1, "\t", 3, 9,
       std::string(8, ' ') + dots.substr(8)},
      {"tab from column 8 writes one space", 3, 8, "\t", 3, 9,
       dots.substr(0, 7) + " " + dots.substr(8)},
      {"tab from a tab stop", 3, 9, "\t", 3, 17,
       dots.substr(0, 8) + std::string(8, ' ') + dots.substr(16)},
      {"tab from column 80", 3, 80, "\t", 3, 81, dots.substr(0, 79) + " "},
      {"tab from column 73", 3, 73, "\t", 3, 81,
       dots.substr(0, 72) + std::string(8, ' ')},
      {"LF", 3, 40, "\n", 4, 1, dots},
      {"CR", 3, 40, "\r", 4, 1, dots},
      {"11 homes", 3, 40, "\x0b", 1, 1, dots},
      {"28 right", 3, 40, "\x1c", 3, 41, dots},
      {"28 stops at column 80", 3, 80, "\x1c", 3, 80, dots},
      {"29 left", 3, 40, "\x1d", 3, 39, dots},
      {"29 stops at column 1", 3, 1, "\x1d", 3, 1, dots},
      {"30 up", 3, 40, "\x1e", 2, 40, dots},
      {"30 stops at row 1", 1, 40, "\x1e", 1, 40, dots},
      {"31 down", 3, 40, "\x1f", 4, 40, dots},
      {"31 does not scroll", 24, 40, "\x1f", 24, 40, dots},
      {"7 only beeps", 3, 40, "\a", 3, 40, dots},
      {"other controls show", 3, 1, std::string("\0\x01\x1b\x7f", 4), 3, 5,
       " \u263A\u2190\u2302" + dots.substr(4)},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    console_.ClearScreen();
    for (int r = 1; r <= kScreenRows; ++r) {
      // Eighty dots leave a line end pending, and the next MoveCursor drops it. That is why row 25
      // can be filled without scrolling the rows above.
      console_.MoveCursor(r, 1);
      console_.WriteText(dots);
    }
    console_.MoveCursor(c.row, c.column);
    console_.WriteText(c.text);
    ExpectCursor(c.end_row, c.end_column);
    // Text() has lost its trailing blanks, so the expected row must lose them too, as after the
    // tab from column 73.
    EXPECT_EQ(Text(c.row), TrimEnd(c.row_text));
    for (int r = 1; r <= kScreenRows; ++r) {
      if (r != c.row) {
        EXPECT_EQ(Text(r), dots) << "row " << r;
      }
    }
  }
  // Counted over the whole table: only the case with byte 7 may beep.
  EXPECT_EQ(backend_.beeps(), 1);
}

TEST_F(ConsoleTest, TabSpacesTakeTheCurrentColours) {
  console_.SetColour(14, 1);
  console_.WriteText("ab\t");
  // The two letters and the six spaces of the tab make eight cells in 14 on 1; the other 72 keep
  // their colours.
  EXPECT_EQ(console_.grid().RowColours(1), Repeat("e1", 8) + Repeat("70", 72));
}

TEST_F(ConsoleTest, FormFeedClearsTheScreenInTheCurrentColours) {
  LabelRows();
  console_.SetColour(2, 4);
  console_.MoveCursor(10, 10);
  // The literal is split because c and d are hex digits and would be read as part of the \x0c
  // escape.
  console_.WriteText(
      "ab\x0c"
      "cd");
  EXPECT_EQ(Text(1), "cd");
  for (int r = 2; r <= kScreenRows; ++r) EXPECT_EQ(Text(r), "") << r;
  // Row 25 is cleared and coloured as well, although it takes no part in scrolling.
  EXPECT_EQ(console_.grid().RowColours(25), Repeat("24", 80));
  ExpectCursor(1, 3);
}

TEST_F(ConsoleTest, EightyCharactersFillARowAndLeaveTheColumnAt81) {
  const std::string full(80, 'a');
  console_.WriteText(full);
  EXPECT_EQ(Text(1), full);
  EXPECT_EQ(Text(2), "");
  ExpectCursor(1, 81);

  console_.MoveCursor(5, 5);  // the pending line end is forgotten
  EXPECT_EQ(Text(2), "");
  ExpectCursor(5, 5);

  console_.MoveCursor(1, 1);
  console_.WriteLine(full);  // one row down, not two
  ExpectCursor(2, 1);
}

TEST_F(ConsoleTest, AWriteAtColumn81GoesToTheNextRow) {
  console_.WriteText(std::string(80, 'a'));
  console_.WriteFormatted("#", {7}, LineEnd::kNo);  // no fit test here
  EXPECT_EQ(Text(2), "7");
  ExpectCursor(2, 2);
}

TEST_F(ConsoleTest, AWriteAtColumn81OnRow25ScrollsTheWindow) {
  LabelRows();
  console_.MoveCursor(25, 80);
  // The 1 fills column 80 of row 25. The 2 then finds the cursor at 81, scrolls rows 1 to 24 up by
  // one and lands on row 24, so row 25 keeps its text.
  console_.WriteFormatted("##", {12}, LineEnd::kNo);
  EXPECT_EQ(Text(25), "row 25" + std::string(73, ' ') + "1");
  EXPECT_EQ(Text(23), "row 24");
  EXPECT_EQ(Text(24), "2");
  ExpectCursor(24, 2);
}

struct FitCase {
  const char* name;
  int column;
  int length;
  bool line;  // WriteLine rather than WriteText
  int end_row, end_column;
  std::string row1, row2;
};

TEST_F(ConsoleTest, WriteTextAndWriteLineMoveATextThatDoesNotFit) {
  const std::string x(100, 'x');
  // A text fits if column + length - 1 is at most 80. From column 2, 79 characters end at 80 and
  // stay, while 80 move as a whole to row 2. From column 1 moving would gain nothing, so 100
  // characters wrap and leave 20 on row 2.
  const std::vector<FitCase> cases = {
      {"from column 1 a long text wraps", 1, 100, false, 2, 21, x.substr(0, 80),
       x.substr(0, 20)},
      {"79 fit from column 2", 2, 79, false, 1, 81, " " + x.substr(0, 79), ""},
      {"80 do not fit from column 2", 2, 80, false, 2, 81, "", x.substr(0, 80)},
      {"nothing fits at column 81", 81, 1, false, 2, 2, "", "x"},
      {"an empty text at column 81", 81, 0, false, 1, 81, "", ""},
      {"WriteLine tests the fit too", 70, 12, true, 3, 1, "", x.substr(0, 12)},
      {"WriteLine that fits", 70, 11, true, 2, 1,
       std::string(69, ' ') + x.substr(0, 11), ""},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    console_.ClearScreen();
    // MoveCursor refuses column 81, so the cursor gets there by filling column 80 with a blank.
    if (c.column == 81) {
      console_.MoveCursor(1, 80);
      console_.WriteText(" ");
    } else {
      console_.MoveCursor(1, c.column);
    }
    std::string text = x.substr(0, c.length);
    if (c.line) {
      console_.WriteLine(text);
    } else {
      console_.WriteText(text);
    }
    EXPECT_EQ(Text(1), c.row1);
    EXPECT_EQ(Text(2), c.row2);
    ExpectCursor(c.end_row, c.end_column);
  }
}

TEST_F(ConsoleTest, LineEndOnRow24ScrollsTheWindowButNotRow25) {
  LabelRows();
  console_.SetColour(14, 1);
  console_.MoveCursor(24, 30);
  console_.WriteLine("");
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(Text(r), "row " + std::to_string(r + 1));
  EXPECT_EQ(Text(24), "");
  // The row that scrolls in takes the current colours across its full width, not those of the rows
  // above.
  EXPECT_EQ(console_.grid().RowColours(24), Repeat("e1", 80));
  EXPECT_EQ(Text(25), "row 25");
  EXPECT_EQ(console_.grid().RowColours(25), Repeat("70", 80));
  ExpectCursor(24, 1);
}

TEST_F(ConsoleTest, LineEndOnRow25ScrollsTheWindowToo) {
  LabelRows();
  // From row 25 the cursor goes to row 24, the last row of the window, and the window still
  // scrolls by one.
  console_.MoveCursor(25, 10);
  console_.WriteText("\n");
  EXPECT_EQ(Text(1), "row 2");
  EXPECT_EQ(Text(24), "");
  EXPECT_EQ(Text(25), "row 25");
  ExpectCursor(24, 1);
}

// The window is a ring of rows: after any number of turns every row must
// still be where it is addressed.
TEST_F(ConsoleTest, ALongRunOfLineEndsKeepsEveryRowInPlace) {
  console_.MoveCursor(25, 1);
  console_.WriteText("status");
  console_.MoveCursor(1, 1);
  for (int n = 1; n <= 1000; ++n)
    console_.WriteLine("line " + std::to_string(n));
  for (int r = 1; r <= 23; ++r)
    EXPECT_EQ(Text(r), "line " + std::to_string(977 + r));
  EXPECT_EQ(Text(24), "");
  EXPECT_EQ(Text(25), "status");

  console_.MoveCursor(5, 3);
  console_.WriteText("here");
  EXPECT_EQ(Text(5), "lihere82");
  console_.MoveCursor(24, 1);
  console_.WriteLine("last");
  EXPECT_EQ(Text(23), "last");
  EXPECT_EQ(Text(4), "lihere82");

  // Clearing has to work from a turned ring too, and it takes the status on row 25 with it.
  console_.ClearScreen();
  console_.WriteText("top");
  EXPECT_EQ(Text(1), "top");
  EXPECT_EQ(console_.grid().ToString(), "top" + std::string(25, '\n'));
}

struct FormatCase {
  const char* picture;
  std::vector<double> numbers;
  std::string written;
};

TEST_F(ConsoleTest, WriteFormattedPutsNumbersThroughThePicture) {
  // Each run of # is a field with its number set to the right. A number too wide for its field is
  // written in full after a %, which pushes the rest along: 100 in "## of ##" gives "%100 of 99".
  // A minus sign takes a place, so -5 fits ## but not #. Halves round away from zero, 2.5 to 3 and
  // -0.5 to -1, and -0.4 shows as 0 without a sign.
  const std::vector<FormatCase> cases = {
      {"#### ", {5}, "   5 "},
      {"#### of ####", {12, 345}, "  12 of  345"},
      {"## of ##", {7, 3}, " 7 of  3"},
      {"## of ##", {100, 99}, "%100 of 99"},
      {"## of ##", {99, 1000}, "99 of %1000"},
      {"No. ##!", {7}, "No.  7!"},
      {"##", {2.5}, " 3"},
      {"##", {-2.5}, "-3"},
      {"##", {1.5}, " 2"},
      {"##", {0.4}, " 0"},
      {"##", {-0.4}, " 0"},
      {"##", {-0.5}, "-1"},
      {"####", {123.5}, " 124"},
      {"##", {-5}, "-5"},
      {"#", {-5}, "%-5"},
      {"##", {-10}, "%-10"},
      {"#", {123456}, "%123456"},
      {"##", {1234567}, "%1234567"},
      {"####", {1e20}, "%100000000000000000000"},
      {"####", {-1e20}, "%-100000000000000000000"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.picture + std::string(" ") + c.written);
    console_.ClearScreen();
    // The numbers are passed as a braced list, whose length is fixed in the source, so there is
    // one call for each length in the table.
    if (c.numbers.size() == 1) {
      console_.WriteFormatted(c.picture, {c.numbers[0]}, LineEnd::kNo);
    } else {
      console_.WriteFormatted(c.picture, {c.numbers[0], c.numbers[1]},
                              LineEnd::kNo);
    }
    // The row is compared untrimmed, because blanks at the end of a picture such as "#### " must
    // be written as well.
    EXPECT_EQ(console_.grid().RowText(1).substr(0, c.written.size()),
              c.written);
    ExpectCursor(1, 1 + static_cast<int>(c.written.size()));
  }
}

TEST_F(ConsoleTest, WriteFormattedEndsTheLineOnlyWhenAsked) {
  // The picture is 12 wide and fills columns 69 to 80 exactly, so the line end asked for must go
  // down one row, not two.
  console_.MoveCursor(3, 69);
  console_.WriteFormatted("#### of ####", {5, 6}, LineEnd::kYes);
  EXPECT_EQ(Text(3), std::string(68, ' ') + "   5 of    6");
  ExpectCursor(4, 1);

  console_.MoveCursor(3, 76);  // no fit test: the picture wraps
  // "1234 " takes columns 76 to 80 and the remaining seven characters go to row 4. The first "   5
  // of" stays in front of it.
  console_.WriteFormatted("#### of ####", {1234, 6}, LineEnd::kNo);
  EXPECT_EQ(Text(3), std::string(68, ' ') + "   5 of1234");
  EXPECT_EQ(Text(4), "of    6");
  ExpectCursor(4, 8);
}

struct PlaceCase {
  double row, column;
  int end_row, end_column;  // 0: Illegal function call
};

TEST_F(ConsoleTest, MoveCursorRoundsHalvesToEvenAndChecksTheRange) {
  // The range is checked after rounding: 80.5 becomes 80 and is taken, while 25.5 becomes 26 and
  // 0.5 becomes 0, and both are refused. Column 81 is refused here although a full row leaves the
  // cursor there.
  const std::vector<PlaceCase> cases = {
      {1, 1, 1, 1},     {25, 80, 25, 80}, {2.5, 3.5, 2, 4}, {1.5, 80.4, 2, 80},
      {25.4, 1, 25, 1}, {1, 80.5, 1, 80}, {0, 1, 0, 0},     {26, 1, 0, 0},
      {1, 0, 0, 0},     {1, 81, 0, 0},    {0.5, 1, 0, 0},   {25.5, 1, 0, 0},
      {1, 81.5, 0, 0},  {-1, 1, 0, 0},    {NAN, 1, 0, 0},   {1, INFINITY, 0, 0},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << ", " << c.column);
    console_.MoveCursor(7, 7);
    if (c.end_row != 0) {
      console_.MoveCursor(c.row, c.column);
      ExpectCursor(c.end_row, c.end_column);
      continue;
    }
    ExpectIllegalFunctionCall([&] { console_.MoveCursor(c.row, c.column); });
    ExpectCursor(7, 7);  // the report is written where the cursor stood
  }
}

struct ColourCase {
  double foreground, background;
  int end_foreground, end_background;  // -1: Illegal function call
};

TEST_F(ConsoleTest, SetColourKeepsTheLowBitsOfTheBackgroundAndChecksTheRange) {
  // After rounding, the foreground may be 0 to 31 and the background 0 to 15, of which the low
  // three bits are kept: 12 becomes 4 and 8 becomes 0. So -0.5 passes as 0, and 31.5 and 15.5 are
  // refused as 32 and 16.
  const std::vector<ColourCase> cases = {
      {0, 0, 0, 0},      {31, 15, 31, 7}, {16, 8, 16, 0},  {14, 12, 14, 4},
      {2.5, 3.5, 2, 4},  {-0.5, 0, 0, 0}, {32, 0, -1, -1}, {-1, 0, -1, -1},
      {31.5, 0, -1, -1}, {0, 16, -1, -1}, {0, -1, -1, -1}, {0, 15.5, -1, -1},
      {NAN, 0, -1, -1},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.foreground << " on " << c.background);
    // Known colours come first, so that a refused call can be seen to change neither of them, even
    // when only one value was out of range.
    console_.SetColour(9, 3);
    if (c.end_foreground >= 0) {
      console_.SetColour(c.foreground, c.background);
      EXPECT_EQ(console_.foreground(), c.end_foreground);
      EXPECT_EQ(console_.background(), c.end_background);
      continue;
    }
    ExpectIllegalFunctionCall(
        [&] { console_.SetColour(c.foreground, c.background); });
    EXPECT_EQ(console_.foreground(), 9);
    EXPECT_EQ(console_.background(), 3);
  }
}

TEST_F(ConsoleTest, WritesAndClearsUseTheCurrentColours) {
  console_.SetColour(30, 9);  // blinking yellow on blue
  console_.WriteText("ab");
  // Background 9 is kept as 1, and the third cell was not written, so it still has 7 on 0.
  EXPECT_EQ(console_.grid().RowColours(1).substr(0, 6), "u1u170");
  console_.SetColour(15, 4);
  console_.ClearScreen();
  EXPECT_EQ(console_.grid().RowColours(13), Repeat("f4", 80));
}

TEST(UpperCaseTest, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperCase("abc xyz"), "ABC XYZ");
  // The characters just outside a to z and A to Z, where a wrong bound would show.
  EXPECT_EQ(UpperCase("`{@[AZ09"), "`{@[AZ09");
  EXPECT_EQ(UpperCase("\x82\xe1\xa4"), "\x82\xe1\xa4");
  EXPECT_EQ(UpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
  EXPECT_EQ(UpperCase(""), "");
}

TEST_F(ConsoleTest, PollKeyReturnsAtOnceAndWaitKeyEndsWithTheScript) {
  EXPECT_TRUE(console_.PollKey().empty());
  // The three bytes from the escape on are one key, the up arrow.
  backend_.Type("e\x1b[A");
  EXPECT_EQ(console_.PollKey(), Key::Char('e'));
  EXPECT_EQ(console_.PollKey(), Key::Extended(scan::kUp));
  EXPECT_TRUE(console_.PollKey().empty());
  // With the script used up, a wait throws instead of blocking the test.
  EXPECT_THROW(console_.WaitKey(), InputEnded);
}

// A paste is keys only for the editor; every other wait drops it whole.
TEST_F(ConsoleTest, APasteIsKeysOnlyForTheEditor) {
  // The bracketed paste marks of a terminal enclose an a and a carriage return; the q is typed
  // after them.
  const char kPasteThenQ[] = "\x1b[200~a\r\x1b[201~q";
  backend_.Type(kPasteThenQ);
  EXPECT_EQ(console_.WaitKey(KeyWait::kAny), Key::Char('q'));
  backend_.Type(kPasteThenQ);
  EXPECT_EQ(console_.PollKey(KeyWait::kBrowser), Key::Char('q'));
  backend_.Type(kPasteThenQ);
  // The editor gets the same bytes as four keys: two marked as pasted, the end of the paste, and
  // the plain q.
  EXPECT_EQ(console_.WaitKey(KeyWait::kEditor), Key::Char('a').Pasted());
  EXPECT_EQ(console_.WaitKey(KeyWait::kEditor), Key::Char(kEnter).Pasted());
  EXPECT_EQ(console_.WaitKey(KeyWait::kEditor), Key::PasteEnd());
  EXPECT_EQ(console_.WaitKey(KeyWait::kEditor), Key::Char('q'));
}

}  // namespace
}  // namespace quillbox
