// The end signals as a flag.
#include "platform/signals.h"

#include <signal.h>

namespace quillbox {
namespace {

volatile sig_atomic_t end_signal_received = 0;

void OnEndSignal(int) { end_signal_received = 1; }

}  // namespace

void InstallEndSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool EndSignalReceived() { return end_signal_received != 0; }

}  // namespace quillbox
