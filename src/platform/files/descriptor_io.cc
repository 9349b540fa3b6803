// Writing and syncing descriptors.
#include "files/descriptor_io.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace quillbox {
namespace {
// Carries a write or a sync through signals and full buffers, handing back an errno instead of
// throwing. The stop hook is one process-wide pointer, asked again after each interruption or
// wait.
bool (*interrupt_stop)() = nullptr;
}  // namespace

void SetInterruptStop(bool (*stop)()) { interrupt_stop = stop; }

bool InterruptStops() { return interrupt_stop != nullptr && interrupt_stop(); }

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      if (InterruptStops()) return EINTR;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      // Waits without a time limit; only a signal or the descriptor's own state ends it.
      if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
      if (InterruptStops()) return EINTR;
    } else {
      // A write that takes nothing sets no errno, so EIO stands in and the loop cannot spin.
      return written < 0 ? errno : EIO;
    }
  }
  return 0;
}

int Sync(int fd, SyncKind kind) {
  int result;
  do {
    result = kind == SyncKind::kData ? fdatasync(fd) : fsync(fd);
  } while (result != 0 && errno == EINTR);
  if (result == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

}  // namespace quillbox
