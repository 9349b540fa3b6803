#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_commands.h"
#include "files/errors.h"
#include "files/record_file.h"
#include "store/card_store.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "terminal/console.h"
#include "terminal/keys.h"

namespace quillbox::testing {
namespace {

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string Heading(int n) { return "Card " + std::to_string(n); }
std::string Line1(int n) { return "line of " + std::to_string(n); }

// Card n of the files listed here.
std::string ListedCard(int n) {
  return MakeRecord(Heading(n), " ", "", Line1(n));
}

// The whole row that shows ListedCard(n).
std::string ListedRow(int n) {
  std::string number = std::to_string(n);
  return Padded(std::string(4 - number.size(), ' ') + number + " " +
                    Padded(Heading(n), 36) + " " + Padded(Line1(n), 36),
                80);
}

const std::string kBlankRow(80, ' ');

class ListSummaryTest : public ::testing::Test {
 protected:
  TempDrive drive_;
};

// One key per wait until the keys run out: the screen then stands as it did
// at that wait.
TEST_F(ListSummaryTest, EachWaitShowsItsPage) {
  struct Case {
    int cards;
    int keys;
    std::vector<int> rows;  // the card on rows 2 to 23 in turn; 0 is blank
  };
  auto span = [](int first, int last) {
    std::vector<int> rows;
    for (int n = first; n <= last; ++n) rows.push_back(n);
    return rows;
  };
  auto then_blank = [](std::vector<int> rows) {
    rows.resize(22, 0);
    return rows;
  };
  const Case cases[] = {
      {0, 0, then_blank({})},
      {3, 0, then_blank(span(1, 3))},
      {22, 0, span(1, 22)},
      // Between pages only rows 4 to 23 are blanked.
      {22, 1, then_blank({1, 2})},
      {23, 0, span(1, 22)},
      {23, 1, then_blank({23, 2})},
      {45, 1, span(23, 44)},
      {45, 2, then_blank({45, 24})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.cards << " cards, " << c.keys << " keys");
    WriteFileBytes(drive_.card_file(), Cards(c.cards, ListedCard));
    BrowserRun run;
    run.Keys("L" + std::string(c.keys, ' '));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.Row(1).substr(32, 10), "Quillboxes");  // nothing scrolled
    for (int row = 2; row <= 23; ++row) {
      int n = c.rows[row - 2];
      EXPECT_EQ(run.Row(row), n ? ListedRow(n) : kBlankRow) << "row " << row;
      if (n) {
        EXPECT_EQ(run.Colours(row).substr(0, 156), Repeat("e0", 78))
            << "row " << row;
      }
    }
    // Row 24 is never written: it keeps the blank of the first screen.
    EXPECT_EQ(run.Colours(24), Repeat("70", 80));
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), Cards(c.cards, ListedCard));
  }
}

TEST_F(ListSummaryTest, WaitsOncePerFullPageAndOnceMoreThenShowsCardOne) {
  struct Case {
    int cards;
    int waits;
  };
  for (const Case& c :
       {Case{0, 1}, Case{3, 1}, Case{22, 2}, Case{23, 2}, Case{45, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.cards << " cards");
    WriteFileBytes(drive_.card_file(), Cards(c.cards, ListedCard));
    BrowserRun first_screen;
    first_screen.Keys("");

    BrowserRun one_short;
    one_short.Keys("=L" + std::string(c.waits - 1, 'x'));
    EXPECT_NE(one_short.Screen(), first_screen.Screen());

    // From card 2 the listing comes back to a fresh screen on card 1.
    BrowserRun run;
    run.Keys("=L" + std::string(c.waits, 'x'));
    EXPECT_EQ(run.Screen(), first_screen.Screen());
    EXPECT_EQ(run.backend.keys_left(), 0u);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), Cards(c.cards, ListedCard));
  }
}

TEST_F(ListSummaryTest, AKeyAtAWaitOnlyEndsIt) {
  const Key wait_keys[] = {
      Key::Char('Q'),    Key::Char('q'),     Key::Char('S'),
      Key::Char('P'),    Key::Char('M'),     Key::Char('L'),
      Key::Char(kEnter), Key::Char(kEscape), Key::Extended(scan::kDown)};
  for (const Key& key : wait_keys) {
    SCOPED_TRACE(std::string(key.text()));
    std::string bytes = Cards(3, ListedCard);
    bytes.replace(50, 1, "X");  // "P" would drop it
    WriteFileBytes(drive_.card_file(), bytes);
    BrowserRun run;
    run.backend.Type("L");
    run.backend.Press(key);
    run.Keys("=");  // still browsing: pages on to card 2
    EXPECT_EQ(run.console.grid().RowText(9, 10, 6), "Card 2");
    EXPECT_EQ(run.backend.keys_left(), 0u);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes);
  }
}

// Card 2 is marked, card 1 fills its fields, and a partial fourth record
// follows the third.
const char kThreeAndAPart[] = R"(
                                Quillboxes
   1 The heading fills all fifty columns  The first line fills all fifty colum
   2 Marked
   3 Third                                last





















)";

TEST_F(ListSummaryTest, ListsWholeRecordsOnlyAndNoMark) {
  std::string bytes =
      MakeRecord("The heading fills all fifty columns of its field", " ",
                 "AB123",
                 "The first line fills all fifty columns of the card") +
      MakeRecord("Marked", "X", "", "") + MakeRecord("Third", " ", "", "last") +
      MakeRecord("Partial", " ", "", "not listed").substr(0, 100);
  WriteFileBytes(drive_.card_file(), bytes);
  BrowserRun run;
  run.Keys("L");
  EXPECT_EQ("\n" + run.Screen(), kThreeAndAPart);
  // Every line is 78 characters: the blanks that fill the fields show.
  EXPECT_EQ(run.Row(3), Padded("   2 Marked", 80));
  // Rows 4 to 22 were blanked, 79 columns in 14 on 0; row 23 was not.
  EXPECT_EQ(run.Colours(22), Repeat("e0", 79) + "70");
  EXPECT_EQ(run.Colours(23), Repeat("70", 80));
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), bytes);
}

// A card file of `count` records that holds bytes only from record `first`
// on; the rest is a hole that reads as NUL.
void WriteSparseCards(const std::string& path, int count, int first,
                      const std::string& line1) {
  WriteFileBytes(path, "");
  std::filesystem::resize_file(path, static_cast<uintmax_t>(count) * 256);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(first - 1) * 256);
  for (int n = first; n <= count; ++n)
    out << MakeRecord(Heading(n), " ", "", line1 + std::to_string(n));
  ASSERT_TRUE(out.flush());
}

TEST_F(ListSummaryTest, FiveDigitNumbersTakeThePercentForm) {
  // Longer than the 36 shown, so that column 80 gets its last character.
  const std::string line1 = "Thirty-six characters show, up to z; not this";
  WriteSparseCards(drive_.card_file(), 10033, 9999, line1);
  auto row_of = [&](int n) {
    std::string number = std::to_string(n);
    std::string lead = number.size() > 4
                           ? "%" + number
                           : std::string(4 - number.size(), ' ') + number;
    return Padded(
        lead + " " + Padded(Heading(n), 36) + " " + line1.substr(0, 36), 80);
  };
  // Page 455 holds records 9989 to 10010.
  BrowserRun page_455;
  page_455.Keys("L" + std::string(454, ' '));
  EXPECT_EQ(page_455.Row(12), row_of(9999));
  EXPECT_EQ(page_455.Row(13), row_of(10000));
  EXPECT_EQ(page_455.Row(14), row_of(10001));
  EXPECT_EQ(page_455.Row(15), row_of(10002));

  // Blanking leaves column 80 alone, so five-digit lines leave a trace.
  BrowserRun page_457;
  page_457.Keys("L" + std::string(456, ' '));
  EXPECT_EQ(page_457.Row(2), row_of(10033));
  EXPECT_EQ(page_457.Row(3), row_of(10012));
  for (int row = 4; row <= 23; ++row)
    EXPECT_EQ(page_457.Row(row), std::string(79, ' ') + ";") << "row " << row;
  EXPECT_EQ(page_457.Row(24), kBlankRow);
  EXPECT_EQ(page_457.Row(1).substr(32, 10), "Quillboxes");
}

// Called on its own, as the browser calls it with the card file open.
TEST_F(ListSummaryTest, LeavesTheCursorBelowAFullPageAndClosesFiles) {
  WriteFileBytes(drive_.card_file(), Cards(22, ListedCard));
  ScriptedBackend backend;
  Console console(backend);
  RecordFiles files;
  CardStore store(files);
  store.OpenCardFile();
  store.LoadCard();
  EXPECT_THROW(ListSummary(console, store), InputEnded);
  EXPECT_EQ(console.row(), 24);
  EXPECT_EQ(console.column(), 1);
  EXPECT_EQ(store.card().heading, Padded(Heading(1), 50));  // untouched

  backend.Type("  ");
  ListSummary(console, store);
  EXPECT_FALSE(files.IsOpen(kCardFile));
  EXPECT_EQ(backend.keys_left(), 0u);
}

}  // namespace
}  // namespace quillbox::testing
