// The summary listing in the real program in a terminal emulator: a file of
// 45 cards page by page, then back to a fresh card screen on card 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

constexpr int kCards = 45;

std::string Heading(int n) { return "Card " + std::to_string(n); }

// A listed line as the terminal shows it, trailing blanks trimmed.
std::string Listed(int n) {
  std::string number = std::to_string(n);
  std::string heading = Heading(n);
  heading.resize(36, ' ');
  return std::string(4 - number.size(), ' ') + number + " " + heading + " " +
         "line of " + number;
}

// What rows 2 to 23 show: 0 stands for a blank row.
void ExpectRows(const VtermTerminal& term, const std::vector<int>& cards) {
  for (int row = 2; row <= 23; ++row) {
    size_t i = static_cast<size_t>(row - 2);
    int n = i < cards.size() ? cards[i] : 0;
    EXPECT_EQ(term.RowText(row), n ? Listed(n) : "") << "row " << row;
  }
  EXPECT_EQ(term.RowText(1), std::string(32, ' ') + "Quillboxes");
  EXPECT_EQ(term.RowText(24), "");
}

std::vector<int> Span(int first, int last) {
  std::vector<int> cards;
  for (int n = first; n <= last; ++n) cards.push_back(n);
  return cards;
}

class ListingE2eTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ListingE2eTest, FortyFiveCardsPageByPageThenCardOne) {
  TempDrive drive;
  std::string bytes;
  for (int n = 1; n <= kCards; ++n)
    bytes += MakeRecord(Heading(n), " ", "", "line of " + std::to_string(n));
  WriteFileBytes(drive.card_file(), bytes);

  VtermTerminal term({QUILLBOX_PATH},
                     {{"TERM", GetParam()}, {"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  term.SendText("==");  // away from card 1
  term.Settle();
  ASSERT_NE(term.RowText(9).find("Card 3"), std::string::npos);

  term.SendText("l");
  term.Settle();
  ExpectRows(term, Span(1, 22));
  EXPECT_EQ(term.Colours(2, 1), (PcColours{14, 0}));
  EXPECT_EQ(term.Colours(23, 78), (PcColours{14, 0}));

  term.SendText("q");  // only ends the wait
  term.Settle();
  ExpectRows(term, Span(23, 44));

  term.SendKey(VTERM_KEY_DOWN);
  term.Settle();
  ExpectRows(term, {45, 24});

  term.SendText(" ");
  term.Settle();
  EXPECT_NE(term.RowText(9).find("Card 1 "), std::string::npos);
  EXPECT_NE(term.RowText(14).find(" 1 of 45"), std::string::npos);
  EXPECT_NE(term.RowText(17).find("<L>ist Summary"), std::string::npos);
  EXPECT_FALSE(term.exited());

  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ListingE2eTest,
                         ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) {
                           return TestNameOf(info.param);
                         });

}  // namespace
}  // namespace quillbox::testing
