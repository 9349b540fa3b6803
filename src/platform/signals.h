// Owns the end signals: SIGHUP and SIGTERM only raise a flag, which the key
// wait acts on, so the program ends the same clean way as at the end of input.
#ifndef QUILLBOX_PLATFORM_SIGNALS_H_
#define QUILLBOX_PLATFORM_SIGNALS_H_

namespace quillbox {

// Installs the flag-raising handlers without SA_RESTART, so that a blocked
// poll returns with EINTR. A signal ignored at start (nohup) stays ignored.
// Safe to call more than once.
void InstallEndSignalHandlers();

// True once SIGHUP or SIGTERM has arrived.
bool EndSignalReceived();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_SIGNALS_H_
