// Owns giving the terminal back when a signal ends the process: every signal
// that ends a process and that the program does not catch for itself (SIGSEGV,
// SIGABRT, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...) first resets
// the screen and the terminal's modes, then ends the process as it would have.
#ifndef QUILLBOX_PLATFORM_TERMINAL_FATAL_SIGNALS_H_
#define QUILLBOX_PLATFORM_TERMINAL_FATAL_SIGNALS_H_

#include <termios.h>

#include <string_view>

namespace quillbox {

// `reset` goes to `output_fd` and `modes` (when given) to `terminal_fd`; both
// are copied now, so that the handler only calls write(2) and tcsetattr. A
// signal ignored at start stays ignored.
void InstallFatalSignalRestore(int output_fd, std::string_view reset,
                               int terminal_fd, const termios* modes);
// Puts back what was there before. Safe to call when nothing is installed.
void RemoveFatalSignalRestore();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_FATAL_SIGNALS_H_
