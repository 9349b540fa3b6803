// Owns the card browser: the browsing start, the key loop and its dispatch,
// and the small per-card commands.
#ifndef QUILLBOX_COMMANDS_BROWSER_H_
#define QUILLBOX_COMMANDS_BROWSER_H_

#include "files/record_file.h"
#include "store/card_lock.h"
#include "terminal/console.h"

namespace quillbox {

// Runs the browser until the program ends after "Q", the sort, or the end of
// input, and returns its exit status; a failure ends it as a FatalError. The
// first browsing start shows card `first_card`; every later one card 1.
// `lock` (none where nothing locks) is moved onto each card file that a pack
// puts in place of the one it held.
int CardBrowser(Console& console, RecordFiles& files, CardLock* lock,
                double monochrome, int first_card = 1);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_BROWSER_H_
