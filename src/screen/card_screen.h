// Owns the card screen: the title bar, the stacked-card frame, the menu and
// its hot keys, the front card's contents, the position indicator and "DEL".
#ifndef QUILLBOX_SCREEN_CARD_SCREEN_H_
#define QUILLBOX_SCREEN_CARD_SCREEN_H_

#include "platform/console.h"
#include "store/card_store.h"

namespace quillbox {

class CardScreen {
 public:
  CardScreen(Console& console, CardStore& store)
      : console_(console), store_(store) {}

  // Paints the fixed parts on a freshly cleared screen. A flag of exactly 1
  // picks the monochrome title bar and frame.
  void DrawCardScreen(double monochrome);
  // Repaints the front card from the working card, the position and the
  // card count; leaves 14 on 0 in force.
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
