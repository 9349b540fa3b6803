// Test support: the card screen on a scripted console over a temporary drive.
#ifndef QUILLBOX_TESTS_SUPPORT_SCREEN_FIXTURE_H_
#define QUILLBOX_TESTS_SUPPORT_SCREEN_FIXTURE_H_

#include <gtest/gtest.h>

#include "files/record_file.h"
#include "screen/card_screen.h"
#include "store/card_store.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "terminal/console.h"

namespace quillbox::testing {

// Members in the order they are built: the drive before the files on it, the
// console and the store before the screen that uses both.
class ScreenFixture : public ::testing::Test {
 protected:
  TempDrive drive_;
  ScriptedBackend backend_;
  Console console_{backend_};
  RecordFiles files_;
  CardStore store_{files_};
  CardScreen screen_{console_, store_};
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_SCREEN_FIXTURE_H_
