// Owns the commands that work on the whole card file: the summary listing,
// pack and sort.
#ifndef QUILLBOX_COMMANDS_FILE_COMMANDS_H_
#define QUILLBOX_COMMANDS_FILE_COMMANDS_H_

#include "store/card_store.h"
#include "terminal/console.h"

namespace quillbox {

// Lists every card 22 to a page, a key wait after each full page and at the
// end; closes all files. The caller goes back to the browsing start.
void ListSummary(Console& console, CardStore& store);

// Drops the cards marked "X" and replaces the card file with the rest;
// closes all files. The caller goes back to the browsing start.
void PackCards(Console& console, CardStore& store);

// Rewrites the card file in heading order, showing its progress, and ends
// the program.
[[noreturn]] void SortCards(Console& console, CardStore& store);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_FILE_COMMANDS_H_
