#include "screen/card_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "files/errors.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/screen_fixture.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "terminal/console.h"
#include "terminal/keys.h"
#include "text/cp437.h"

namespace quillbox::testing {
namespace {

const Key kRight = Key::Extended(scan::kRight);
const Key kLeft = Key::Extended(scan::kLeft);
const Key kBack = Key::Char(kBackspace);
const Key kEnt = Key::Char(kEnter);

std::vector<Key> Chars(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key::Char(static_cast<uint8_t>(c)));
  return keys;
}

std::vector<Key> Times(int count, Key key) {
  return std::vector<Key>(count, key);
}

std::vector<Key> Join(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> keys;
  for (const auto& part : parts)
    keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// The glyphs `text` shows as.
std::string Glyphs(std::string_view text) {
  std::string out;
  for (char c : text) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
  return out;
}

// The columns of `row` shown in 14 on 4, the highlighted cursor cell.
std::vector<int> Highlighted(const Console& console, int row) {
  std::string colours = console.grid().RowColours(row);
  std::vector<int> columns;
  for (int c = 1; c <= kScreenColumns; ++c) {
    if (colours.substr((c - 1) * 2, 2) == "e4") columns.push_back(c);
  }
  return columns;
}

// Cells `column` to `column + count - 1` of `row`, two hex digits a cell.
std::string Colours(const Console& console, int row, int column, int count) {
  return console.grid().RowColours(row).substr((column - 1) * 2, count * 2);
}

// A field shown as the card shows it, in 15 on 0 from column 10 of row 9,
// with 14 on 0 in force afterwards.
class EditFieldTest : public ::testing::Test {
 protected:
  void Show(const std::string& text) {
    console_.SetColour(15, 0);
    console_.MoveCursor(9, 10);
    console_.WriteText(text);
    console_.SetColour(14, 0);
  }
  // Edits until the keys run out; the editor is then waiting for a key.
  void EditUntilWaiting(std::string& text, const std::vector<Key>& keys) {
    for (Key key : keys) backend_.Press(key);
    EXPECT_THROW(EditField(console_, text, 10, 9), InputEnded);
  }

  ScriptedBackend backend_;
  Console console_{backend_};
};

TEST_F(EditFieldTest, KeysMoveOvertypeAndBlank) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Key> keys;
    std::string result;
    int cursor;  // index of the highlighted character, from 1
  };
  const std::string nul_at_2 = std::string("a") + '\0' + "cde";
  const Case cases[] = {
      {"nothing yet", "abcde", {}, "abcde", 1},
      {"right", "abcde", {kRight}, "abcde", 2},
      {"right stops on the last", "abcde", Times(7, kRight), "abcde", 5},
      {"left stops on the first", "abcde", {kLeft}, "abcde", 1},
      {"right then left", "abcde", {kRight, kRight, kLeft}, "abcde", 2},
      {"backspace on the first", "abcde", {kBack}, " bcde", 1},
      {"backspace later", "abcde", {kRight, kRight, kBack}, "a cde", 2},
      {"backspace to the start", "abcde",
       Join({{kRight, kRight}, Times(3, kBack)}), "  cde", 1},
      {"backspace from the last", "abcde", Join({Times(4, kRight), {kBack}}),
       "abc e", 4},
      {"typing moves on", "abcde", Chars("xY"), "xYcde", 3},
      {"typing on the last stays", "abcde",
       Join({Times(4, kRight), Chars("xyz")}), "abcdz", 5},
      {"six digits into a code", "     ", Chars("123456"), "12346", 5},
      {"three letters into fifty", std::string(50, ' '), Chars("abc"),
       "abc" + std::string(47, ' '), 4},
      {"up arrow stores NUL",
       "abcde",
       {kRight, Key::Extended(scan::kUp)},
       nul_at_2,
       3},
      {"home, delete and F1 store NUL",
       "abcde",
       {Key::Extended(scan::kHome), Key::Extended(scan::kDelete),
        Key::Extended(scan::kF1)},
       std::string(3, '\0') + "de",
       4},
      {"letters K and M are no arrows", "abcde", Chars("KM"), "KMcde", 3},
      {"escape and tab are stored",
       "abcde",
       {Key::Char(kEscape), Key::Char(kTab)},
       "\x1b\tcde",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.SetColour(7, 0);
    console_.ClearScreen();
    Show(c.text);
    std::string text = c.text;
    EditUntilWaiting(text, c.keys);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(Highlighted(console_, 9), std::vector<int>{10 + c.cursor - 1});
  }
}

TEST_F(EditFieldTest, EnterLeavesWithTheFieldInNormalColours) {
  Show("abcde");
  for (Key key : Join({{kRight}, Chars("x"), {kEnt}, Chars("z")}))
    backend_.Press(key);
  std::string text = "abcde";
  EditField(console_, text, 10, 9);
  EXPECT_EQ(text, "axcde");
  EXPECT_EQ(backend_.keys_left(), 1u);  // nothing after Enter is read
  EXPECT_EQ(console_.grid().RowText(9, 10, 5), "axcde");
  EXPECT_EQ(Colours(console_, 9, 10, 5), Repeat("f0", 5));
  EXPECT_EQ(console_.foreground(), 15);
  EXPECT_EQ(console_.background(), 0);
}

TEST_F(EditFieldTest, OnlyTheCursorCellIsHighlighted) {
  Show("abcdefgh");
  std::string text = "abcdefgh";
  EditUntilWaiting(text, Join({Times(3, kRight), Chars("xy"), {kLeft, kBack}}));
  EXPECT_EQ(text, "abc yfgh");
  // Every cell the editor has written but the cursor's is back in 15 on 0,
  // showing the text as it now stands.
  EXPECT_EQ(Colours(console_, 9, 10, 8),
            Repeat("f0", 3) + "e4" + Repeat("f0", 4));
  EXPECT_EQ(console_.grid().RowText(9, 10, 8), Glyphs(text));
}

// A card file on a scripted console, with the card at `position` shown.
class CardEditingTest : public testing::ScreenFixture {
 protected:
  void Open(const std::string& bytes, float position) {
    WriteFileBytes(drive_.card_file(), bytes);
    store_.OpenCardFile();
    store_.set_position(position);
    store_.LoadCard();
    screen_.ShowCard();
  }
  void Press(const std::vector<Key>& keys) {
    for (Key key : keys) backend_.Press(key);
  }
};

TEST_F(CardEditingTest, SixFieldsInScreenOrderThenOneStore) {
  const std::string first = MakeRecord("First");
  const std::string third = MakeRecord("Third");
  Open(first + MakeRecord("Second", "X", "C0DE", "one", "two") + third, 2);
  Press(Join({Chars("Z\r"),
              Chars("L\r"),
              {kRight, kBack, kEnt},
              {kEnt},
              Chars("w\r"),
              Chars("1234\r")}));
  EditCard(console_, store_, screen_);
  EXPECT_EQ(
      ReadFileBytes(drive_.card_file()),
      first + MakeRecord("Zecond", "X", "1234", "Lne", " wo", "", "w") + third);
  EXPECT_EQ(store_.position(), 2);
  // The card is shown as stored, "DEL" included, in normal colours.
  EXPECT_EQ(console_.grid().RowText(9, 10, 6), "Zecond");
  EXPECT_EQ(console_.grid().RowText(14, 10, 13), "1234      DEL");
  EXPECT_EQ(Colours(console_, 9, 10, 50), Repeat("f0", 50));
  EXPECT_EQ(Colours(console_, 14, 10, 5), Repeat("f0", 5));
}

TEST_F(CardEditingTest, NothingIsStoredBeforeTheLastEnter) {
  const std::string bytes = MakeRecord("One") + MakeRecord("Two");
  Open(bytes, 1);
  Press(Chars("X\r\r\r\r\r9"));
  EXPECT_THROW(EditCard(console_, store_, screen_), InputEnded);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes);
  // Each field left is repainted by the card, and the next starts on its
  // first character.
  EXPECT_EQ(console_.grid().RowText(9, 10, 3), "Xne");
  EXPECT_EQ(Colours(console_, 9, 10, 50), Repeat("f0", 50));
  EXPECT_EQ(Highlighted(console_, 14), std::vector<int>{11});
  EXPECT_EQ(store_.card().code, "9    ");
}

// A pasted address fills the fields line by line; the last field's line
// break drops the rest, and the edit goes on until Enter.
TEST_F(CardEditingTest, APastedLineBreakMovesOnButNeverEndsTheEdit) {
  const std::string bytes = MakeRecord("One", " ", "C1", "a", "b", "c", "d");
  Open(bytes, 1);
  backend_.Type(
      "\x1b[200~Ann Lee\r\nElm St\t1\n\nSpringfield\nUSA\n123\n"
      "PLAE\r\x1b[201~");
  EXPECT_THROW(EditCard(console_, store_, screen_), InputEnded);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes);  // nothing stored
  WorkingCard& card = store_.card();
  EXPECT_EQ(card.heading, "Ann Lee" + std::string(43, ' '));
  EXPECT_EQ(card.line1.substr(0, 9), "Elm St 1 ");
  EXPECT_EQ(card.line2.substr(0, 2), "b ");
  EXPECT_EQ(card.line3.substr(0, 12), "Springfield ");
  EXPECT_EQ(card.line4.substr(0, 4), "USA ");
  EXPECT_EQ(card.code, "123  ");
  // Text past a field's end goes nowhere.
  store_.LoadCard();
  screen_.ShowCard();
  backend_.Type("\r\r\r\r\r\x1b[200~987654321\x1b[201~\r=");
  EditCard(console_, store_, screen_);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()),
            MakeRecord("One", " ", "98765", "a", "b", "c", "d"));
  EXPECT_EQ(backend_.keys_left(), 1u);
}

TEST_F(CardEditingTest, SixEntersStoreTheCardUnchanged) {
  // A card of NULs, read past the end of an empty file, is written as such.
  Open("", 1);
  Press(Times(6, kEnt));
  EditCard(console_, store_, screen_);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), std::string(256, '\0'));
}

// The indicator cells of row 14: text and colours from column 49 to 60.
struct Indicator {
  std::string text;
  std::string colours;
};
Indicator IndicatorOf(const BrowserRun& run) {
  return {run.console.grid().RowText(14, 49, 12),
          run.console.grid().RowColours(14).substr(48 * 2, 12 * 2)};
}

// Card n headed "Card n" with n as its code.
std::string CodedCard(int n) {
  return MakeRecord("Card " + std::to_string(n), " ", std::to_string(n));
}

class AddCardTest : public ::testing::Test {
 protected:
  TempDrive drive_;
};

TEST_F(AddCardTest, IndicatorWhileTheNewCardIsEdited) {
  const std::string short_form = Repeat("f0", 4) + Repeat("e0", 8);
  const std::string long_form = Repeat("e0", 12);
  struct Case {
    int cards;
    std::string text;
    std::string colours;  // before the first field is left
  };
  const Case cases[] = {
      {0, "     1 of  0", short_form},
      {5, "     6 of  5", short_form},
      {99, " 100 of   99", long_form},
      {150, " 151 of  150", long_form},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    WriteFileBytes(drive_.card_file(), Cards(c.cards, CodedCard));
    BrowserRun adding;
    adding.Keys("a");
    Indicator shown = IndicatorOf(adding);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.colours, c.colours);

    // Once the heading is left the card shows the same indicator.
    BrowserRun editing;
    editing.Keys("A\r");
    shown = IndicatorOf(editing);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.colours, Repeat("f0", 12));
    // The keys ran out in the middle of the card: nothing was stored.
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), Cards(c.cards, CodedCard));
  }
}

TEST_F(AddCardTest, SixEntersAppendACopyOfTheCardOnScreen) {
  struct Case {
    int cards;
    std::string keys;  // to reach the card to copy
    int copied;
  };
  const Case cases[] = {{1, "", 1}, {3, "=", 2}, {99, "-", 99}, {150, "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    const std::string bytes = Cards(c.cards, CodedCard);
    WriteFileBytes(drive_.card_file(), bytes);
    BrowserRun run;
    run.Keys(c.keys + "A\r\r\r\r\r\r");
    std::string copy = bytes.substr((c.copied - 1) * 256, 256);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes + copy);
    // No card is shown after the store, so the indicator still counts the
    // cards from before.
    EXPECT_NE(IndicatorOf(run).text.find(std::to_string(c.cards + 1) + " of"),
              std::string::npos);
  }
}

TEST_F(AddCardTest, EmptyFileGetsItsFirstRecord) {
  WriteFileBytes(drive_.card_file(), "");
  BrowserRun run;
  run.Keys("AHi\r\r\r\r\r\r");
  std::string expected(256, '\0');
  expected.replace(0, 2, "Hi");
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), expected);
}

TEST_F(AddCardTest, MarkedCardIsCopiedMarked) {
  const std::string bytes = MakeRecord("Gone", "X") + MakeRecord("Kept");
  WriteFileBytes(drive_.card_file(), bytes);
  BrowserRun editing;
  editing.Keys("AN\r");
  EXPECT_EQ(editing.console.grid().RowText(14, 20, 3), "DEL");
  EXPECT_EQ(editing.console.grid().RowText(9, 10, 4), "None");

  BrowserRun run;
  run.Keys("AN\r\r\r\r\r\r");
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes + MakeRecord("None", "X"));
}

TEST_F(AddCardTest, NewCardBecomesTheCurrentCard) {
  const std::string bytes = Cards(2, CodedCard);
  WriteFileBytes(drive_.card_file(), bytes);
  BrowserRun run;
  // Add a copy of card 1, then edit what is now card 3.
  run.Keys("A\r\r\r\r\r\rE\r\r\r\r\rX\r");
  EXPECT_EQ(ReadFileBytes(drive_.card_file()),
            bytes + MakeRecord("Card 1", " ", "X"));
  EXPECT_EQ(run.console.grid().RowText(14, 53, 8), " 3 of  3");
}

TEST_F(AddCardTest, ShortLastRecordIsKeptAndFollowed) {
  // Three and a half cards: the last record is cut after 128 bytes.
  const std::string bytes =
      Cards(3, CodedCard) + MakeRecord("Half").substr(0, 128);
  WriteFileBytes(drive_.card_file(), bytes);
  BrowserRun adding;
  adding.Keys("A");
  EXPECT_EQ(adding.console.grid().RowText(14, 53, 8), " 5 of  4");

  BrowserRun run;
  run.Keys("A\r\r\r\r\r\r");
  std::string after = ReadFileBytes(drive_.card_file());
  ASSERT_EQ(after.size(), 1280u);
  EXPECT_EQ(after.substr(0, 896), bytes);
  EXPECT_EQ(after.substr(896, 128), std::string(128, '\0'));
  EXPECT_EQ(after.substr(1024), Cards(1, CodedCard));

  // The short record now reads as a whole one, its stored bytes then NULs.
  BrowserRun browsing;
  browsing.Keys("--");
  EXPECT_EQ(browsing.console.grid().RowText(9, 10, 4), "Half");
  EXPECT_EQ(browsing.console.grid().RowText(14, 53, 8), " 4 of  5");
}

}  // namespace
}  // namespace quillbox::testing
