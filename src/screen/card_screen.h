// Owns the card screen: the title bar, the stacked-card frame, the menu and
// its hot keys, the front card's contents, the position indicator and "DEL".
#ifndef QUILLBOX_SCREEN_CARD_SCREEN_H_
#define QUILLBOX_SCREEN_CARD_SCREEN_H_

#include "store/card_store.h"
#include "terminal/console.h"

namespace quillbox {

// The front card's text: from the heading's row down to the code's, each
// line as wide as the widest field.
inline constexpr int kCardTextTop = CardFieldNamed("heading").row;
inline constexpr int kCardTextBottom = CardFieldNamed("code").row;
inline constexpr int kCardTextColumn = CardFieldNamed("heading").column;
inline constexpr int kCardTextWidth = kLineWidth;
// The position indicator, on the code's row: "## of ##" or "#### of ####".
inline constexpr int kIndicatorRow = kCardTextBottom;
inline constexpr int kShortIndicatorColumn = 53;
inline constexpr int kLongIndicatorColumn = 49;
// Where the cursor stands while the browser waits for a key: after the
// indicator.
inline constexpr int kKeyWaitRow = kIndicatorRow;
inline constexpr int kKeyWaitColumn = 57;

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

 private:
  Console& console_;
  CardStore& store_;
};

}  // namespace quillbox

#endif  // QUILLBOX_SCREEN_CARD_SCREEN_H_
