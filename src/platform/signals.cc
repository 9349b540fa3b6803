// The end-signal flag and its handlers.
#include "platform/signals.h"

#include <signal.h>

#include <csignal>

namespace quillbox {
namespace {

// One handler serves both signals and only sets this flag, whose type a handler may safely write;
// the program polls it.
volatile std::sig_atomic_t end_signal_received = 0;

void OnEndSignal(int) { end_signal_received = 1; }

void Install(int signal_number) {
  struct sigaction old_action {};
  // A null new action only queries, so an inherited SIG_IGN is seen before it could be replaced.
  if (sigaction(signal_number, nullptr, &old_action) == 0 &&
      old_action.sa_handler == SIG_IGN) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallEndSignalHandlers() {
  Install(SIGHUP);
  Install(SIGTERM);
}

bool EndSignalReceived() { return end_signal_received != 0; }

}  // namespace quillbox
