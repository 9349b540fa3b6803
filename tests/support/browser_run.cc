/*
 * Hands the keys to the backend before CardBrowser starts; a FatalError fills fatal and leaves
 * status unchanged.
 */
#include "support/browser_run.h"

#include "commands/browser.h"

namespace quillbox::testing {

void BrowserRun::Keys(std::string_view keys) {
  backend.Type(keys);
  try {
    status = CardBrowser(console, files, lock, 0);
  } catch (const FatalError& error) {
    fatal = error;
  }
}

}  // namespace quillbox::testing
