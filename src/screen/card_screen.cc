// Painting the card screen.
#include "screen/card_screen.h"

#include <algorithm>
#include <array>
#include <string>

namespace quillbox {
namespace {

// Box-drawing bytes of code page 437.
constexpr char kTopLeft = static_cast<char>(218);
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kTopRight = static_cast<char>(191);
constexpr char kVertical = static_cast<char>(179);
// Stands right under the corner of the card behind, where that card's side comes down on the top
// edge of the card in front.
constexpr char kJoint = static_cast<char>(193);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);

std::string Run(int count, char c) { return std::string(count, c); }

struct MenuItem {
  int row;
  int column;
  const char* text;
};

// Each text begins with its key in angle brackets, because DrawCardScreen repaints text[1] at
// column + 1. On row 20 "<P>ack" fills columns 40 to 45, so "<S>ort" at 49 stays clear of it.
constexpr MenuItem kMenu[] = {
    {17, 10, "<+>Page Forward"},
    {18, 10, "<->Page Backward"},
    {19, 10, "<A>dd Record"},
    {20, 10, "<C>lear this Record"},
    {21, 10, "<E>dit Record"},
    {17, 40, "<L>ist Summary"},
    {18, 40, "<M>ark for Deletion"},
    {19, 40, "<Q>uit/Save"},
    {20, 40, "<P>ack"},
    {20, 49, "<S>ort"},
    {21, 40, "<R>ecall Record"},
};

}  // namespace

void CardScreen::DrawCardScreen(double monochrome) {
  Console& c = console_;
  bool mono = monochrome == 1;

  c.SetColour(colour::kYellow, colour::kBlue);
  if (mono) c.SetColour(colour::kBlack, colour::kWhite);
  // No cursor move comes first, so the bar fills the top row only if the cursor is still at home
  // after the clear.
  c.WriteText(Run(80, ' '));
  c.MoveCursor(1, 33);
  c.WriteLine("Quillboxes");

  c.SetColour(colour::kGreen, colour::kBlack);
  if (mono) c.SetColour(colour::kWhite, colour::kBlack);
  c.MoveCursor(5, 1);
  const std::string indent = Run(4, ' ');
  const std::string interior = Run(52, ' ');
  // The frame goes down row by row from row 5. The rearmost card has its left side in column 5,
  // the front card in column 8 with its right side in 61; the 52 blanks between them, columns 9 to
  // 60, take the text. The widths depend on each other, or the corners no longer meet.
  c.WriteLine(indent + kTopLeft + Run(52, kHorizontal) + kTopRight);
  c.WriteText(indent + kVertical);
  c.WriteText(kTopLeft + Run(51, kHorizontal));
  c.WriteLine(std::string{kJoint, kTopRight});
  c.WriteText(indent);
  c.WriteText(std::string(1, kVertical));
  c.WriteText(std::string(1, kVertical));
  c.WriteLine(kTopLeft + Run(51, kHorizontal) + kJoint + kTopRight);
  c.WriteText(indent);
  for (int i = 0; i < 3; ++i) c.WriteText(std::string(1, kVertical));
  c.WriteText(kTopLeft + Run(51, kHorizontal));
  c.WriteLine(std::string{kJoint, kTopRight});
  for (int i = 0; i < 3; ++i) {
    c.WriteText(indent);
    c.WriteLine(Run(4, kVertical) + interior + kVertical);
  }
  c.WriteText(indent);
  c.WriteLine(kBottomLeft + Run(3, kVertical) + interior + kVertical);
  c.WriteLine(Run(5, ' ') + kBottomLeft + Run(2, kVertical) + interior +
              kVertical);
  c.WriteLine(Run(6, ' ') + kBottomLeft + kVertical + interior + kVertical);
  c.WriteLine(Run(7, ' ') + kBottomLeft + Run(52, kHorizontal) + kBottomRight);

  c.SetColour(colour::kWhite, colour::kBlack);
  for (const MenuItem& item : kMenu) {
    c.MoveCursor(item.row, item.column);
    c.WriteLine(item.text);
  }
  c.SetColour(colour::kYellow, colour::kBlack);
  for (const MenuItem& item : kMenu) {
    c.MoveCursor(item.row, item.column + 1);
    c.WriteLine(std::string(1, item.text[1]));
  }
}

void CardScreen::WriteIndicator(double position, double count) {
  // The larger decides because a new card's position runs ahead of the count: with 99 cards
  // AddCard passes 100 and 99, which needs the long form. Both forms end in column 60 (49 + 12 - 1
  // and 53 + 8 - 1), just inside the frame.
  if (std::max(position, count) >= 100) {
    console_.MoveCursor(kIndicatorRow, kLongIndicatorColumn);
    console_.WriteFormatted("#### of ####", {position, count}, LineEnd::kYes);
  } else {
    console_.MoveCursor(kIndicatorRow, kShortIndicatorColumn);
    console_.WriteFormatted("## of ##", {position, count}, LineEnd::kYes);
  }
}

void CardScreen::ShowCard() {
  Console& c = console_;
  c.SetColour(colour::kBrightWhite, colour::kBlack);
  // Blanking comes before any writing, as the indicator shares the last of these rows.
  for (int row = kCardTextTop; row <= kCardTextBottom; ++row) {
    c.MoveCursor(row, kCardTextColumn);
    c.WriteLine(Run(kCardTextWidth, ' '));
  }
  WriteIndicator(store_.position(), store_.CardCount());
  const WorkingCard& card = store_.card();
  for (const CardField& field : kScreenOrder) {
    if (!field.shown_as_text) continue;
    c.MoveCursor(field.row, field.column);
    c.WriteLine(card.*field.value);
  }
  // Set outside the test for the mark, so that the colours left in force do not depend on it.
  c.SetColour(colour::kYellow, colour::kBlack);
  if (card.marked()) {
    constexpr const CardField& kMark = CardFieldNamed("mark");
    c.MoveCursor(kMark.row, kMark.column);
    c.WriteLine("DEL");
  }
}

}  // namespace quillbox
