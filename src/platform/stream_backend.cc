// The backend for scripts: keys are the bytes of an input descriptor through
// the key decoder, and the final screen goes to an output descriptor as text.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backends.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/signals.h"

namespace quillbox {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes all of `text`: 0, or the errno that stopped it (EPIPE when the
// reader has gone).
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
    } else {
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

class StreamBackend final : public ConsoleBackend {
 public:
  StreamBackend(int input_fd, int output_fd)
      : input_fd_(input_fd), output_fd_(output_fd) {
    // A reader that has gone must not kill the program before its files
    // are closed.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    InstallEndSignalHandlers();
  }

  std::optional<Key> TakeKey() override {
    if (EndSignalReceived()) return std::nullopt;  // the next wait ends it
    for (;;) {
      if (std::optional<Key> key = decoder_.Next(NowMs())) return key;
      if (!ReadAvailable()) return std::nullopt;
    }
  }

  void WaitForInput(const ScreenState&) override {
    if (EndSignalReceived()) throw InputEnded();
    if (input_ended_) {
      if (!decoder_.HasPending()) throw InputEnded();
      return;
    }
    // The end signals are blocked until ppoll waits, so one arriving just
    // before cannot be missed.
    sigset_t end_signals;
    sigset_t old_mask;
    sigemptyset(&end_signals);
    sigaddset(&end_signals, SIGHUP);
    sigaddset(&end_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &end_signals, &old_mask);
    if (!EndSignalReceived()) {
      timespec timeout{};
      timespec* timeout_ptr = nullptr;
      if (std::optional<int64_t> deadline = decoder_.Deadline()) {
        int64_t wait_ms = *deadline - NowMs();
        if (wait_ms < 0) wait_ms = 0;
        timeout.tv_sec = static_cast<time_t>(wait_ms / 1000);
        timeout.tv_nsec = static_cast<long>(wait_ms % 1000) * 1000000;
        timeout_ptr = &timeout;
      }
      pollfd in{input_fd_, POLLIN, 0};
      ppoll(&in, 1, timeout_ptr, &old_mask);  // EINTR: the flag tells
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (EndSignalReceived()) throw InputEnded();
  }

  void OnOutput(const ScreenState&) override {}
  void Show(const ScreenState&) override {}  // the screen goes out at the end
  void Beep() override {}
  bool interactive() const override { return false; }

  void DiscardTypeahead() override {
    // Bounded, so that a writer that never stops cannot hold the program.
    for (int i = 0; i < kMaxDiscardReads && ReadAvailable(); ++i) {
      decoder_ = KeyDecoder();
    }
    decoder_ = KeyDecoder();
    if (input_ended_) decoder_.Finish();
  }

  void Shutdown(const ScreenState& screen) override {
    if (shut_down_) return;
    shut_down_ = true;
    output_error_ = WriteAll(output_fd_, screen.grid.ToString());
  }
  int output_error() const override { return output_error_; }

 private:
  static constexpr int kMaxDiscardReads = 256;

  // Reads what is waiting without blocking. True when that brought bytes
  // or the end of input.
  bool ReadAvailable() {
    if (input_ended_) return false;
    pollfd in{input_fd_, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0) return false;
    if (in.revents & POLLNVAL) return EndInput();
    char buffer[4096];
    ssize_t count = read(input_fd_, buffer, sizeof buffer);
    if (count > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<size_t>(count)),
                    NowMs());
      return true;
    }
    if (count < 0 &&
        (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    }
    return EndInput();  // end of file, or an error no retry will mend
  }

  bool EndInput() {
    input_ended_ = true;
    decoder_.Finish();
    return true;
  }

  int input_fd_;
  int output_fd_;
  KeyDecoder decoder_;
  bool input_ended_ = false;
  bool shut_down_ = false;
  int output_error_ = 0;
};

}  // namespace

std::unique_ptr<ConsoleBackend> MakeStreamBackend(int input_fd, int output_fd) {
  return std::make_unique<StreamBackend>(input_fd, output_fd);
}

}  // namespace quillbox
