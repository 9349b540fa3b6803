// Owns the signals that end the program cleanly: hang-up and SIGTERM only
// raise a flag, and the key wait acts on it.
#ifndef QUILLBOX_PLATFORM_SIGNALS_H_
#define QUILLBOX_PLATFORM_SIGNALS_H_

namespace quillbox {

// Catches SIGHUP and SIGTERM without SA_RESTART, so a blocked wait returns
// with EINTR. Safe to call more than once.
void InstallEndSignalHandlers();

// True once SIGHUP or SIGTERM has arrived.
bool EndSignalReceived();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_SIGNALS_H_
