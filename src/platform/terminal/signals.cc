// The signal flags, their handlers, and the wait they end.
#include "terminal/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <csignal>

namespace quillbox {
namespace {

constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The handlers store into these and ordinary code reads them, so they are volatile sig_atomic_t,
// which a handler may safely write. Only the resize flag is ever cleared.
volatile std::sig_atomic_t end_signal_received = 0;
volatile std::sig_atomic_t hang_up_received = 0;
volatile std::sig_atomic_t end_signal_number = 0;
volatile std::sig_atomic_t resize_received = 0;

void OnEndSignal(int signal_number) {
  if (signal_number == SIGHUP) hang_up_received = 1;
  // The number is stored before the general flag, so code that sees the flag up also finds a name.
  end_signal_number = signal_number;
  end_signal_received = 1;
}

void OnResize(int) { resize_received = 1; }

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction old_action {};
  // Asking first changes nothing. On a repeated call the old handler is our own, not SIG_IGN, so
  // it is simply installed again.
  if (sigaction(signal_number, nullptr, &old_action) == 0 &&
      old_action.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallEndSignalHandlers() {
  for (int signal_number : kEndSignals) Install(signal_number, OnEndSignal);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // A write to a closed pipe now fails with EPIPE instead of ending the process.
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool EndSignalReceived() { return end_signal_received != 0; }

std::string_view EndSignalName() {
  switch (end_signal_number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
  }
  return {};
}

bool HangUpReceived() { return hang_up_received != 0; }

void InstallResizeHandler() { Install(SIGWINCH, OnResize); }

bool TakeResize() {
  if (resize_received == 0) return false;
  // Cleared before the caller reads the size, so a resize that comes later raises the flag again
  // for the next call.
  resize_received = 0;
  return true;
}

void WaitReadable(int fd, std::optional<int64_t> timeout_ms) {
  sigset_t blocked;
  sigset_t old_mask;
  sigemptyset(&blocked);
  for (int signal_number : kEndSignals) sigaddset(&blocked, signal_number);
  sigaddset(&blocked, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);
  if (!EndSignalReceived() && resize_received == 0) {
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (timeout_ms) {
      // A negative time polls once without waiting; 1500 ms becomes 1 s and 500000000 ns. With no
      // time given the pointer stays null and the wait has no limit.
      int64_t ms = *timeout_ms < 0 ? 0 : *timeout_ms;
      timeout.tv_sec = static_cast<time_t>(ms / 1000);
      timeout.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
      timeout_ptr = &timeout;
    }
    pollfd in{fd, POLLIN, 0};
    // A failed wait ends as a readable one: the read that follows tells
    // what is wrong.
    ppoll(&in, 1, timeout_ptr, &old_mask);
  }
  // A signal left pending while blocked reaches its handler here, before the return, so the
  // caller's next look at the flags sees it.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace quillbox
