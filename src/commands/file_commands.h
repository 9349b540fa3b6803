// Owns what every command of the browser returns, and the commands that work
// on the whole card file: the summary listing, pack and sort.
#ifndef QUILLBOX_COMMANDS_FILE_COMMANDS_H_
#define QUILLBOX_COMMANDS_FILE_COMMANDS_H_

#include <cstdint>

#include "store/card_store.h"
#include "terminal/console.h"

namespace quillbox {

// What comes after a command: the next key, the browsing start, or the end
// of the program with its exit status. A failure is no "after": it travels
// as a FatalError to the one shutdown.
struct After {
  enum class Kind { kNextKey, kBrowsingStart, kEnd };
  static constexpr After NextKey() { return {Kind::kNextKey}; }
  static constexpr After BrowsingStart() { return {Kind::kBrowsingStart}; }
  static constexpr After End(int status) { return {Kind::kEnd, status}; }

  Kind kind;
  int status = 0;
};

// Lists every card 22 to a page, a key wait after each full page and at the
// end; closes all files, and goes back to the browsing start.
After ListSummary(Console& console, CardStore& store);

// Drops the cards marked "X" and replaces the card file with the rest;
// closes all files, and goes back to the browsing start.
After PackCards(Console& console, CardStore& store);

// Rewrites the card file in heading order, showing its progress, and ends
// the program. `slice_records`, where given, caps the cards gathered in one
// pass over the card file: more passes, each with less memory.
After SortCards(Console& console, CardStore& store, int64_t slice_records = 0);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_FILE_COMMANDS_H_
