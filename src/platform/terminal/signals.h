// Owns the signals the program lives with: SIGHUP, SIGTERM, SIGINT and
// SIGQUIT only raise a flag, which the key wait acts on, so the program ends
// the same clean way as at the end of input; SIGPIPE is ignored; SIGWINCH
// raises a flag of its own. Also owns the one wait for input that none of
// these can slip past.
#ifndef QUILLBOX_PLATFORM_TERMINAL_SIGNALS_H_
#define QUILLBOX_PLATFORM_TERMINAL_SIGNALS_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillbox {

// Installs the flag-raising handlers without SA_RESTART, so that a blocked
// wait returns, and ignores SIGPIPE: a reader that has gone must not kill the
// program before its files are closed. A signal ignored at start (nohup)
// stays ignored. Safe to call more than once.
void InstallEndSignalHandlers();

// True once SIGHUP, SIGTERM, SIGINT or SIGQUIT has arrived.
bool EndSignalReceived();
// The last of them to arrive ("SIGTERM"); empty before any has.
std::string_view EndSignalName();
// True once SIGHUP has arrived: the terminal is gone.
bool HangUpReceived();

// Installs the SIGWINCH handler; before curses starts, so that curses keeps
// its own away.
void InstallResizeHandler();
// True when the terminal's size may have changed since the last call.
bool TakeResize();

// Waits until `fd` is readable (or hung up), `timeout_ms` pass, or one of
// the signals above arrives; returns at once when one already has. The
// signals stay blocked but for the wait itself, so one that comes between the
// check and the wait still ends it. The caller looks afresh at what it
// waited for: whatever ended the wait, that tells it more.
void WaitReadable(int fd, std::optional<int64_t> timeout_ms);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_SIGNALS_H_
