// Owns the two things every writer of a descriptor does alike: writing all
// of its bytes, and making them durable. Each gives back 0 or the errno that
// stopped it, so that the caller reports it in its own words.
#ifndef QUILLBOX_PLATFORM_FILES_DESCRIPTOR_IO_H_
#define QUILLBOX_PLATFORM_FILES_DESCRIPTOR_IO_H_

#include <string_view>

namespace quillbox {

// Writes every byte of `bytes`, through interruptions and, on a descriptor
// that would block, by waiting until it can take more.
int WriteAll(int fd, std::string_view bytes);

// Where a signal interrupts a read or a write, `stop` (none at first) says
// whether to give up with EINTR rather than try again: a command that
// handles its end signals must not wait on a pipe after one has come.
void SetInterruptStop(bool (*stop)());
// True when a signal has interrupted a call and the program gives up on it.
bool InterruptStops();

enum class SyncKind { kData, kAll };

// fdatasync (kData) or fsync (kAll). A descriptor that cannot be synced (a
// pipe, a device, a read-only medium) holds nothing to make durable: 0.
int Sync(int fd, SyncKind kind);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_DESCRIPTOR_IO_H_
