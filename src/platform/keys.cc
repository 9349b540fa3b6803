// Key values, and the decoder from bytes and times to keys.
#include "platform/keys.h"

namespace quillbox {

Key Key::UpperCase() const {
  Key key = *this;
  for (int i = 0; i < size_; ++i) {
    if (key.bytes_[i] >= 'a' && key.bytes_[i] <= 'z')
      key.bytes_[i] -= 'a' - 'A';
  }
  return key;
}

// Interim decoder: bytes as keys, LF as Enter, DEL as Backspace, and the
// arrow sequences; the full decoder replaces it.
void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  if (pending_.empty()) pending_since_ms_ = now_ms;
  pending_ += bytes;
}

std::optional<Key> KeyDecoder::Next(int64_t) {
  if (pending_.empty()) return std::nullopt;
  if (pending_.size() >= 3 && pending_[0] == 27 && pending_[1] == '[') {
    static constexpr char kFinal[] = "ABCD";
    static constexpr uint8_t kScan[] = {scan::kUp, scan::kDown, scan::kRight,
                                        scan::kLeft};
    for (int i = 0; i < 4; ++i) {
      if (pending_[2] == kFinal[i]) {
        pending_.erase(0, 3);
        return Key::Extended(kScan[i]);
      }
    }
  }
  uint8_t c = static_cast<uint8_t>(pending_[0]);
  pending_.erase(0, 1);
  if (c == '\n') c = kEnter;
  if (c == 127) c = kBackspace;
  return Key::Char(c);
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ms_ + kEscapeDelayMs;
}

void KeyDecoder::Finish() { finished_ = true; }

}  // namespace quillbox
