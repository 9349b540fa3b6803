// Owns the console backends: the terminal (ncursesw), the script on file
// descriptors (keys from standard input, the final screen as text on
// standard output), the choice between them for this process, and the
// scripted one that tests drive.
#ifndef QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_
#define QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/console.h"
#include "terminal/keys.h"

namespace quillbox {

// The terminal: ncursesw shows the grid on standard output; the keys are the
// bytes of standard input through the key decoder, as for a script. Starting
// it takes over the terminal; Shutdown gives it back and leaves the final
// screen painted.
std::unique_ptr<ConsoleBackend> MakeTerminalBackend();

// Keys are the bytes read from `input_fd` through the key decoder (raw, when
// it is a terminal); when input ends no key can come. Shutdown writes the final
// screen to `output_fd` as 25 lines of UTF-8, trailing blanks trimmed.
std::unique_ptr<ConsoleBackend> MakeStreamBackend(int input_fd, int output_fd);

// The backend for this process: the terminal when standard input and output
// are both terminals, else the script backend on them.
std::unique_ptr<ConsoleBackend> MakeConsoleBackend();

// Keys from a script given up front; the screen is only the grid. When the
// script is used up, the wait for a key throws InputEnded. The program never
// uses it. It lives here rather than with the test support because the
// fuzzers drive the console with it too, and they link only the product's
// libraries, not the test support and its GoogleTest.
class ScriptedBackend : public ConsoleBackend {
 public:
  ScriptedBackend() = default;
  // Bytes as a terminal would send them, decoded as one burst.
  void Type(std::string_view bytes);
  void Press(Key key) { keys_.push_back(key); }
  void set_interactive(bool interactive) { interactive_ = interactive; }

  std::optional<Key> TakeKey() override;
  void WaitForInput(const ScreenState& screen) override;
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

#endif  // QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_
