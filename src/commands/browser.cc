// The card browser: browsing start, key loop, dispatch, small commands.
#include "commands/browser.h"

#include <string>

#include "commands/browser_keys.h"
#include "commands/file_commands.h"
#include "files/errors.h"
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
    // A card file just replaced is let go once its successor is on view.
    if (files_.keeps_any()) {
      console_.Show();
      files_.ReleaseKept();
    }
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

  // The rows of the key table are tested in turn, each on the key of that
  // moment, so only a row that changes the key runs a second command.
  After Dispatch(Key key) {
    for (const BrowserKey& row : kBrowserKeys) {
      if (key != Key::Char(row.key) &&
          (row.alias == 0 || key != Key::Char(row.alias))) {
        continue;
      }
      if (Run(row.command) == After::kBrowsingStart) {
        return After::kBrowsingStart;
      }
      if (row.becomes != 0) key = Key::Char(row.becomes);
    }
    return After::kNextKey;
  }

  After Run(BrowserCommand command) {
    switch (command) {
      case BrowserCommand::kPageForward:
        PageForward();
        break;
      case BrowserCommand::kPageBackward:
        PageBackward();
        break;
      case BrowserCommand::kAddCard:
        AddCard(screen_);
        break;
      case BrowserCommand::kClearCard:
        ClearCard();
        break;
      case BrowserCommand::kEditCard:
        EditCard(screen_);
        break;
      case BrowserCommand::kListSummary:
        ListSummary(console_, store_);
        return After::kBrowsingStart;
      case BrowserCommand::kMarkCard:
        MarkCard();
        break;
      case BrowserCommand::kPackCards:
        PackCards(console_, store_);
        return After::kBrowsingStart;
      case BrowserCommand::kQuitProgram:
        QuitProgram();
      case BrowserCommand::kRecallCard:
        RecallCard();
        break;
      case BrowserCommand::kSortCards:
        SortCards(console_, store_);
    }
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
    for (const CardField& f : kCardRecord) {
      store_.card().*f.value = std::string(f.width, ' ');
    }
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
