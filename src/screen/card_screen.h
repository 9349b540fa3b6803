// Owns the card screen: the title bar, the stacked-card frame, the menu and
// its hot keys, the front card's contents, the position indicator and "DEL".
#ifndef QUILLBOX_SCREEN_CARD_SCREEN_H_
#define QUILLBOX_SCREEN_CARD_SCREEN_H_

#include <array>
#include <string>

#include "store/card_store.h"
#include "terminal/console.h"

namespace quillbox {

// Where the card's text starts on screen: the heading's row, then one row a
// field, all from this column.
inline constexpr int kFirstFieldRow = 9;
inline constexpr int kFieldColumn = 10;

// The six fields the card shows, in the order they stand on screen (which is
// not file order; the Mark is not among them).
std::array<std::string*, 6> FieldsInScreenOrder(WorkingCard& card);

class CardScreen {
 public:
  CardScreen(Console& console, CardStore& store)
      : console_(console), store_(store) {}

  // Paints the fixed parts on a freshly cleared screen. A flag of exactly 1
  // picks the monochrome title bar and frame.
  void DrawCardScreen(double monochrome);
  // Repaints the front card from the working card, the position and the
  // card count; leaves yellow on black in force.
  void ShowCard();
  // The position indicator on row 14 in the colours in force: the long form
  // when the larger of `position` and `count` is 100 or more, else the short.
  void WriteIndicator(double position, double count);

  Console& console() { return console_; }
  CardStore& store() { return store_; }

 private:
  Console& console_;
  CardStore& store_;
};

}  // namespace quillbox

#endif  // QUILLBOX_SCREEN_CARD_SCREEN_H_
