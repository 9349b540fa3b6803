// The backend for scripts: keys are the bytes of an input descriptor through
// the key decoder, and the final screen goes to an output descriptor as text.
// An input that is a terminal is put in raw mode for the run.
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/descriptor_io.h"
#include "files/errors.h"
#include "terminal/backends.h"
#include "terminal/console.h"
#include "terminal/fatal_signals.h"
#include "terminal/key_reader.h"
#include "terminal/keys.h"
#include "terminal/signals.h"

namespace quillbox {
namespace {

class StreamBackend final : public ConsoleBackend {
 public:
  StreamBackend(int input_fd, int output_fd)
      : input_fd_(input_fd), output_fd_(output_fd), keys_(input_fd) {
    InstallEndSignalHandlers();
    TakeRawInput();
  }
  ~StreamBackend() override { RestoreInput(); }
  StreamBackend(const StreamBackend&) = delete;
  StreamBackend& operator=(const StreamBackend&) = delete;

  std::optional<Key> TakeKey(KeyWait wait) override {
    if (EndSignalReceived()) return std::nullopt;  // the next wait ends it
    return keys_.Next(wait);
  }

  void WaitForInput(const ScreenState&, KeyWait wait) override {
    if (EndSignalReceived() || keys_.exhausted()) throw InputEnded();
    keys_.Wait(wait);
    if (EndSignalReceived()) throw InputEnded();
  }

  void OnOutput(const ScreenState&) override {}
  void Show(const ScreenState&) override {}  // the screen goes out at the end
  void Beep() override {}
  bool interactive() const override { return false; }
  void DiscardTypeahead() override { keys_.Discard(); }

  void Shutdown(const ScreenState& screen) override {
    if (shut_down_) return;
    shut_down_ = true;
    RestoreInput();
    output_error_ = WriteAll(output_fd_, screen.grid.ToString());
  }
  int output_error() const override { return output_error_; }

 private:
  // Keys typed at a terminal act at once and unseen, also when the screen
  // goes elsewhere; Ctrl+C and Ctrl+Z are keys there too.
  void TakeRawInput() {
    if (!isatty(input_fd_) || tcgetattr(input_fd_, &saved_modes_) != 0) return;
    termios raw = saved_modes_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IXON | ISTRIP | INLCR | IGNCR | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(input_fd_, TCSANOW, &raw) != 0) return;
    raw_input_ = true;
    InstallFatalSignalRestore(output_fd_, "", input_fd_, &saved_modes_);
  }

  void RestoreInput() {
    if (!raw_input_) return;
    raw_input_ = false;
    RemoveFatalSignalRestore();
    tcsetattr(input_fd_, TCSADRAIN, &saved_modes_);
  }

  int input_fd_;
  int output_fd_;
  KeyReader keys_;
  termios saved_modes_{};
  bool raw_input_ = false;
  bool shut_down_ = false;
  int output_error_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeStreamBackend(int input_fd, int output_fd) {
  return std::make_unique<StreamBackend>(input_fd, output_fd);
}

}  // namespace quillbox
