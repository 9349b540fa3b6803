// The card browser: browsing start, key loop, dispatch, small commands.
#include "commands/browser.h"

#include <functional>
#include <string>

#include "commands/browser_keys.h"
#include "commands/file_commands.h"
#include "files/errors.h"
#include "platform/system.h"
#include "screen/card_editor.h"
#include "screen/card_screen.h"
#include "store/card_store.h"
#include "terminal/keys.h"

namespace quillbox {
namespace {

// "Q" leaves the cursor at the start of the menu's last row.
constexpr int kQuitRow = 21;

class Browser {
 public:
  Browser(Console& console, RecordFiles& files, CardLock* lock, int first_card)
      : first_card_(first_card),
        console_(console),
        files_(files),
        lock_(lock),
        store_(files),
        screen_(console, store_) {}

  // The exit status.
  int Run(double monochrome) {
    try {
      for (;;) {
        BrowsingStart(monochrome);
        const After after = KeyLoop();
        if (after.kind == After::Kind::kEnd) return after.status;
      }
    } catch (const InputEnded&) {
      // No key can come any more: end as "Q" does; every change is on disk.
      return QuitProgram().status;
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
      LetGoOfReplacedFile();
    }
  }

  // Neither the lock nor this process is left holding the old card file:
  // freeing a large one takes long, and its last close does it.
  void LetGoOfReplacedFile() {
    if (lock_ != nullptr) lock_->FollowReplacedFile();
    files_.ReleaseKept();
  }

  // Returns when a command goes back to the browsing start or ends.
  After KeyLoop() {
    for (;;) {
      Key key = console_.PollKey(KeyWait::kBrowser).UpperCase();
      console_.MoveCursor(kKeyWaitRow, kKeyWaitColumn);
      if (key.empty()) {
        console_.WaitForInput(KeyWait::kBrowser);
        continue;
      }
      // Folding to a letter is for text typed into a field: "ã" is no "A".
      if (key.source() != KeySource::kKey) continue;
      const After after = Dispatch(key);
      if (after.kind != After::Kind::kNextKey) return after;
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
      const After after = Run(row.command);
      if (after.kind != After::Kind::kNextKey) return after;
      if (row.becomes != 0) key = Key::Char(row.becomes);
    }
    return After::NextKey();
  }

  After Run(BrowserCommand command) {
    switch (command) {
      case BrowserCommand::kPageForward:
        return PageForward();
      case BrowserCommand::kPageBackward:
        return PageBackward();
      case BrowserCommand::kAddCard:
        AddCard(store_, screen_);
        return After::NextKey();
      case BrowserCommand::kClearCard:
        return ClearCard();
      case BrowserCommand::kEditCard:
        EditCard(console_, store_, screen_);
        return After::NextKey();
      case BrowserCommand::kListSummary:
        return ListSummary(console_, store_);
      case BrowserCommand::kMarkCard:
        return MarkCard();
      case BrowserCommand::kPackCards:
        return PackCards(console_, store_);
      case BrowserCommand::kQuitProgram:
        return QuitProgram();
      case BrowserCommand::kRecallCard:
        return RecallCard();
      case BrowserCommand::kSortCards: {
        const After after = SortCards(console_, store_);
        // The program ends, but need not wait for that.
        LetGoOfReplacedFile();
        return after;
      }
    }
    return After::NextKey();
  }

  After PageForward() {
    store_.set_position(store_.position() + 1);
    store_.LoadCard();
    screen_.ShowCard();
    return After::NextKey();
  }

  After PageBackward() {
    store_.set_position(store_.position() - 1);
    store_.LoadCard();
    screen_.ShowCard();
    return After::NextKey();
  }

  After ClearCard() {
    for (const CardField& f : kCardRecord) {
      store_.card().*f.value = std::string(f.width, ' ');
    }
    store_.StoreCard(ShowScreen());
    screen_.ShowCard();
    return After::NextKey();
  }

  After MarkCard() {
    store_.card().mark = "X";
    screen_.ShowCard();
    store_.StoreCard(ShowScreen());
    return After::NextKey();
  }

  After RecallCard() {
    store_.card().mark = " ";
    screen_.ShowCard();
    store_.StoreCard(ShowScreen());
    return After::NextKey();
  }

  After QuitProgram() {
    files_.CloseAllFiles();
    console_.MoveCursor(kQuitRow, 1);
    return After::End(EndProgram(console_, files_));
  }

  // Shows what a store has painted before its sync waits on the disk.
  std::function<void()> ShowScreen() {
    return [this] { console_.Show(); };
  }

  int first_card_;  // of the first browsing start
  Console& console_;
  RecordFiles& files_;
  CardLock* lock_;
  CardStore store_;
  CardScreen screen_;
};

}  // namespace

int CardBrowser(Console& console, RecordFiles& files, CardLock* lock,
                double monochrome, int first_card) {
  return Browser(console, files, lock, first_card).Run(monochrome);
}

}  // namespace quillbox
