// The card browser: browsing start, key loop, dispatch, small commands.
#include "commands/browser.h"

#include <string>

#include "commands/file_commands.h"
#include "platform/errors.h"
#include "platform/system.h"
#include "screen/card_editor.h"
#include "screen/card_screen.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

enum class After { kNextKey, kBrowsingStart };

class Browser {
 public:
  Browser(Console& console, RecordFiles& files, int first_card)
      : first_card_(first_card),
        console_(console),
        files_(files),
        store_(files),
        screen_(console, store_) {}

  [[noreturn]] void Run(double monochrome) {
    try {
      for (;;) {
        BrowsingStart(monochrome);
        KeyLoop();
      }
    } catch (const InputEnded&) {
      // No key can come any more: end as "Q" does; every change is on disk.
      QuitProgram();
    }
  }

 private:
  void BrowsingStart(double monochrome) {
    console_.ClearScreen();
    store_.set_position(1);
    store_.OpenCardFile();
    screen_.DrawCardScreen(monochrome);
    if (first_card_ > 1) {
      store_.LoadCardAt(first_card_);
      first_card_ = 1;
    } else {
      store_.LoadCard();
    }
    screen_.ShowCard();
  }

  // Returns when a command goes back to the browsing start.
  void KeyLoop() {
    for (;;) {
      Key key = console_.PollKey().UpperCase();
      console_.MoveCursor(14, 57);
      if (key.empty()) {
        console_.WaitForInput();
        continue;
      }
      if (Dispatch(key) == After::kBrowsingStart) return;
    }
  }

  // Every test is made in turn on the key of that moment; only "A" changes
  // the key, to "E", so that the new card is edited in the same press.
  After Dispatch(Key key) {
    // "+" is what the menu offers for paging forward.
    if (key == Key::Char('=') || key == Key::Char('+')) PageForward();
    if (key == Key::Char('-')) PageBackward();
    if (key == Key::Char('A')) {
      AddCard(screen_);
      key = Key::Char('E');
    }
    if (key == Key::Char('C')) ClearCard();
    if (key == Key::Char('E')) EditCard(screen_);
    if (key == Key::Char('L')) {
      ListSummary(console_, store_);
      return After::kBrowsingStart;
    }
    if (key == Key::Char('M')) MarkCard();
    if (key == Key::Char('P')) {
      PackCards(console_, store_);
      return After::kBrowsingStart;
    }
    if (key == Key::Char('Q')) QuitProgram();
    if (key == Key::Char('R')) RecallCard();
    if (key == Key::Char('S')) SortCards(console_, store_);
    return After::kNextKey;
  }

  void PageForward() {
    store_.set_position(store_.position() + 1);
    store_.LoadCard();
    screen_.ShowCard();
  }

  void PageBackward() {
    store_.set_position(store_.position() - 1);
    store_.LoadCard();
    screen_.ShowCard();
  }

  void ClearCard() {
    WorkingCard& card = store_.card();
    card.mark = " ";
    card.code = std::string(kCodeWidth, ' ');
    card.heading = card.line1 = card.line2 = card.line3 = card.line4 =
        std::string(kLineWidth, ' ');
    store_.StoreCard();
    screen_.ShowCard();
  }

  void MarkCard() {
    store_.card().mark = "X";
    screen_.ShowCard();
    store_.StoreCard();
  }

  void RecallCard() {
    store_.card().mark = " ";
    screen_.ShowCard();
    store_.StoreCard();
  }

  [[noreturn]] void QuitProgram() {
    files_.CloseAllFiles();
    console_.MoveCursor(21, 1);
    EndProgram(console_, files_);
  }

  int first_card_;  // of the first browsing start
  Console& console_;
  RecordFiles& files_;
  CardStore store_;
  CardScreen screen_;
};

}  // namespace

void CardBrowser(Console& console, RecordFiles& files, double monochrome,
                 int first_card) {
  Browser(console, files, first_card).Run(monochrome);
}

}  // namespace quillbox
