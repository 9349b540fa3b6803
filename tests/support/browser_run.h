// Test support: the browser on a scripted console over a temporary drive.
#ifndef QUILLBOX_TESTS_SUPPORT_BROWSER_RUN_H_
#define QUILLBOX_TESTS_SUPPORT_BROWSER_RUN_H_

#include <optional>
#include <string>
#include <string_view>

#include "files/errors.h"
#include "files/record_file.h"
#include "store/card_lock.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "terminal/console.h"

namespace quillbox::testing {

// Runs CardBrowser on scripted keys until they run out (which ends as "Q")
// or a command ends the program, and keeps what the screen showed.
struct BrowserRun {
  ScriptedBackend backend;
  Console console{backend};
  RecordFiles files;
  CardLock* lock = nullptr;         // the program's lock, where it has one
  std::optional<int> status;        // set when the program ended
  std::optional<FatalError> fatal;  // set when it ended in a failure

  void Keys(std::string_view keys);
  std::string Screen() const { return console.grid().ToString(); }
  std::string Row(int row) const { return console.grid().RowText(row); }
  std::string Colours(int row) const { return console.grid().RowColours(row); }
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_BROWSER_RUN_H_
