// Owns the browser's keys: which key runs which command, in the order the
// key loop tests them, and the words --help gives each. The dispatch, the
// help text and the documentation tests all read this one table.
#ifndef QUILLBOX_COMMANDS_BROWSER_KEYS_H_
#define QUILLBOX_COMMANDS_BROWSER_KEYS_H_

#include <string_view>

namespace quillbox {

enum class BrowserCommand {
  kPageForward,
  kPageBackward,
  kAddCard,
  kClearCard,
  kEditCard,
  kListSummary,
  kMarkCard,
  kPackCards,
  kQuitProgram,
  kRecallCard,
  kSortCards,
};

struct BrowserKey {
  char key;    // as the key loop sees it, upper-cased
  char alias;  // a second key for the same test, or 0
  BrowserCommand command;
  // The key the later tests see once the command has run, or 0 for the same
  // key: "A" becomes "E" so that the new card is edited in the same press.
  char becomes;
  std::string_view help;
};

// Every row is tested in turn on the key of that moment; a command that goes
// back to the browsing start or ends the program does not come back.
inline constexpr BrowserKey kBrowserKeys[] = {
    // "+" is what the menu offers for paging forward.
    {'=', '+', BrowserCommand::kPageForward, 0, "next card"},
    {'-', 0, BrowserCommand::kPageBackward, 0, "previous card"},
    {'A', 0, BrowserCommand::kAddCard, 'E',
     "add a card: a copy of this one, edited at once"},
    {'C', 0, BrowserCommand::kClearCard, 0, "clear the card"},
    {'E', 0, BrowserCommand::kEditCard, 0, "edit the card"},
    {'L', 0, BrowserCommand::kListSummary, 0, "list all cards"},
    {'M', 0, BrowserCommand::kMarkCard, 0, "mark the card for deletion"},
    {'P', 0, BrowserCommand::kPackCards, 0, "pack: drop the marked cards"},
    {'Q', 0, BrowserCommand::kQuitProgram, 0,
     "quit (every change is already saved)"},
    {'R', 0, BrowserCommand::kRecallCard, 0, "recall (unmark) the card"},
    {'S', 0, BrowserCommand::kSortCards, 0, "sort by heading, then end"},
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_BROWSER_KEYS_H_
