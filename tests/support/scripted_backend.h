// Owns the console back end of tests, fuzzers and benchmarks: keys from a
// script, and a screen that is only the grid.
#ifndef QUILLBOX_TESTS_SUPPORT_SCRIPTED_BACKEND_H_
#define QUILLBOX_TESTS_SUPPORT_SCRIPTED_BACKEND_H_

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>

#include "terminal/console.h"
#include "terminal/keys.h"

namespace quillbox {

// Keys from a script given up front; the screen is only the grid. When the
// script is used up, the wait for a key throws InputEnded. Apart from the
// test support, as the fuzzers and benchmarks drive the console with it too
// and need no GoogleTest.
class ScriptedBackend : public ConsoleBackend {
 public:
  ScriptedBackend() = default;
  // Bytes as a terminal would send them, decoded as one burst.
  void Type(std::string_view bytes);
  void Press(Key key) { keys_.push_back(key); }
  void set_interactive(bool interactive) { interactive_ = interactive; }

  std::optional<Key> TakeKey(KeyWait wait) override;
  void WaitForInput(const ScreenState& screen, KeyWait wait) override;
  void OnOutput(const ScreenState&) override { ++line_ends_; }
  void Show(const ScreenState&) override {}
  void Beep() override { ++beeps_; }
  bool interactive() const override { return interactive_; }
  void DiscardTypeahead() override { keys_.clear(); }
  void Shutdown(const ScreenState&) override { ++shutdowns_; }

  int beeps() const { return beeps_; }
  int waits() const { return waits_; }
  // Where the cursor stood at the last wait for a key.
  int wait_row() const { return wait_row_; }
  int wait_column() const { return wait_column_; }
  int line_ends() const { return line_ends_; }
  int shutdowns() const { return shutdowns_; }
  size_t keys_left() const { return keys_.size(); }

 private:
  std::deque<Key> keys_;
  bool interactive_ = false;
  int beeps_ = 0;
  int waits_ = 0;
  int wait_row_ = 0;
  int wait_column_ = 0;
  int line_ends_ = 0;
  int shutdowns_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_TESTS_SUPPORT_SCRIPTED_BACKEND_H_
