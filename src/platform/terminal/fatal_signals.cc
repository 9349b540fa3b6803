// The terminal given back on a signal that ends the process.
#include "terminal/fatal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quillbox {
namespace {

// Their default action ends the process; the end signals, SIGPIPE and the
// ones that cannot be caught are not here.
constexpr int kFixedFatalSignals[] = {
    SIGSEGV, SIGBUS,  SIGABRT, SIGFPE,  SIGILL,    SIGTRAP,
    SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSTKFLT,
};

char reset_bytes[1024];
size_t reset_size = 0;
int reset_fd = -1;
termios saved_modes;
bool have_saved_modes = false;
int modes_fd = -1;
struct sigaction previous_actions[NSIG];
bool installed[NSIG];

// Never counted: the end-to-end tests of fatal signals run this and the
// handler below, but the process then dies by the signal before a coverage
// build writes its counts.
bool IsFault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS ||
         signal_number == SIGFPE || signal_number == SIGILL ||
         signal_number == SIGTRAP || signal_number == SIGSYS;
}

// Never counted, as IsFault.
void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  ssize_t ignored = write(reset_fd, reset_bytes, reset_size);
  (void)ignored;
  if (have_saved_modes) tcsetattr(modes_fd, TCSANOW, &saved_modes);
  sigaction(signal_number, &previous_actions[signal_number], nullptr);
  installed[signal_number] = false;
  // A fault comes back by itself when the instruction runs again; any other
  // signal has to be sent again, and arrives once this handler returns.
  bool fault = IsFault(signal_number) && info != nullptr && info->si_code > 0;
  if (!fault) raise(signal_number);
}

template <typename Visit>
void ForEachFatalSignal(Visit visit) {
  for (int signal_number : kFixedFatalSignals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    visit(signal_number);
  }
}

}  // namespace

void InstallFatalSignalRestore(int output_fd, std::string_view reset,
                               int terminal_fd, const termios* modes) {
  RemoveFatalSignalRestore();
  reset_fd = output_fd;
  reset_size = std::min(reset.size(), sizeof reset_bytes);
  std::memcpy(reset_bytes, reset.data(), reset_size);
  modes_fd = terminal_fd;
  have_saved_modes = modes != nullptr;
  if (modes != nullptr) saved_modes = *modes;

  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ForEachFatalSignal([&](int signal_number) {
    struct sigaction previous = {};
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
      return;
    }
    if (sigaction(signal_number, &action, &previous_actions[signal_number]) ==
        0) {
      installed[signal_number] = true;
    }
  });
}

void RemoveFatalSignalRestore() {
  ForEachFatalSignal([](int signal_number) {
    if (!installed[signal_number]) return;
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    installed[signal_number] = false;
  });
}

}  // namespace quillbox
