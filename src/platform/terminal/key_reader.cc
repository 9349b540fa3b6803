// Keys from a descriptor, and when the bytes of a key came.
#include "terminal/key_reader.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string_view>
#include <utility>

#include "terminal/clock.h"
#include "terminal/signals.h"

namespace quillbox {
namespace {

constexpr int kMaxDiscardReads = 256;

}  // namespace

KeyReader::KeyReader(int fd, std::shared_ptr<const InputCharset> charset)
    : fd_(fd), decoder_(std::move(charset)), looked_ms_(MonotonicMs()) {}

std::optional<Key> KeyReader::Next(KeyWait wait) {
  decoder_.set_wait(wait);
  for (;;) {
    std::optional<int64_t> deadline = decoder_.Deadline();
    if (deadline && looked_ms_ < *deadline && MonotonicMs() >= *deadline) {
      // Nobody looked while the time of the bytes held back ran out: what
      // came meanwhile may be the rest of them.
      if (ReadAvailable(*deadline - 1)) continue;
    }
    if (std::optional<Key> key = decoder_.Next(MonotonicMs())) {
      if (!drop_next_) return key;
      drop_next_ = false;
      continue;
    }
    if (!ReadAvailable(MonotonicMs())) return std::nullopt;
  }
}

void KeyReader::Wait(KeyWait wait) {
  decoder_.set_wait(wait);
  if (ended_) return;
  std::optional<int64_t> timeout;
  if (std::optional<int64_t> deadline = decoder_.Deadline()) {
    timeout = *deadline - MonotonicMs();
  }
  WaitReadable(fd_, timeout);
  looked_ms_ = MonotonicMs();
}

bool KeyReader::AwaitKittyAnswer(int64_t timeout_ms) {
  const int64_t end_ms = MonotonicMs() + timeout_ms;
  for (;;) {
    // What has come is read before the time is looked at: a busy machine
    // must not lose an answer that is there.
    while (!decoder_.attributes_answered() && !ended_ &&
           ReadAvailable(MonotonicMs())) {
    }
    int64_t left_ms = end_ms - MonotonicMs();
    if (decoder_.attributes_answered() || ended_ || EndSignalReceived() ||
        left_ms <= 0) {
      return decoder_.kitty_answered();
    }
    WaitReadable(fd_, left_ms);
  }
}

void KeyReader::Discard() {
  for (int i = 0; i < kMaxDiscardReads && ReadAvailable(MonotonicMs()); ++i) {
    decoder_.DropReady();
  }
  decoder_.DropReady();
  // A key still arriving was typed before too; its tail must not come as
  // keys of its own.
  drop_next_ = decoder_.HasPending();
}

bool KeyReader::ReadAvailable(int64_t arrived_ms) {
  if (ended_) return false;
  pollfd in{fd_, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) {
    looked_ms_ = MonotonicMs();
    return false;
  }
  if (in.revents & POLLNVAL) return EndInput();
  char buffer[4096];
  ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    // They came after the last look that found nothing, perhaps long
    // before this read: the program may have been busy.
    decoder_.Feed(std::string_view(buffer, static_cast<size_t>(count)),
                  arrived_ms, looked_ms_);
    return true;
  }
  if (count < 0 &&
      (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    looked_ms_ = MonotonicMs();
    return false;
  }
  return EndInput();  // end of file, a hang-up, or an error no retry mends
}

bool KeyReader::EndInput() {
  ended_ = true;
  decoder_.Finish();
  return true;
}

}  // namespace quillbox
