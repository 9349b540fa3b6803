// Owns key values and the decoder that turns the bytes a terminal or a script
// sends into them. The decoder is pure: bytes and times in, keys out.
#ifndef QUILLBOX_PLATFORM_KEYS_H_
#define QUILLBOX_PLATFORM_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

// A key as the keyboard gives it: nothing, one character, or NUL followed by
// the PC scan code for a key that has no character.
class Key {
 public:
  constexpr Key() = default;
  static constexpr Key Char(uint8_t c) { return Key(c, 0, 1); }
  static constexpr Key Extended(uint8_t scan_code) {
    return Key(0, scan_code, 2);
  }

  constexpr bool empty() const { return size_ == 0; }
  constexpr int size() const { return size_; }
  constexpr bool IsExtended() const { return size_ == 2; }
  // The first character (NUL for an extended key); 0 when empty.
  constexpr uint8_t first() const { return bytes_[0]; }
  constexpr uint8_t scan_code() const { return bytes_[1]; }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_), size_);
  }
  // Every byte from "a" to "z" becomes its capital, the scan code too.
  Key UpperCase() const;

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(uint8_t a, uint8_t b, uint8_t size)
      : bytes_{a, b}, size_(size) {}

  uint8_t bytes_[2] = {0, 0};
  uint8_t size_ = 0;
};

// PC scan codes of the keys without a character.
namespace scan {
inline constexpr uint8_t kHome = 'G';
inline constexpr uint8_t kUp = 'H';
inline constexpr uint8_t kPageUp = 'I';
inline constexpr uint8_t kLeft = 'K';
inline constexpr uint8_t kRight = 'M';
inline constexpr uint8_t kEnd = 'O';
inline constexpr uint8_t kDown = 'P';
inline constexpr uint8_t kPageDown = 'Q';
inline constexpr uint8_t kInsert = 'R';
inline constexpr uint8_t kDelete = 'S';
inline constexpr uint8_t kF1 = 59;  // F1 to F10 are 59 to 68
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kEscape = 27;

// Decodes a byte stream: ASCII and control bytes as they are (LF as Enter,
// DEL as Backspace), UTF-8 as code page 437 (dropped where it has no glyph),
// and the escape sequences of xterm, VT100/VT220, the Linux console, rxvt,
// screen and tmux as extended keys. A lone Escape is told from the start of a
// sequence by time: it becomes a key once `kEscapeDelayMs` pass with no more.
//
// Every CR and every LF is one Enter, so "\r\n" is two: joining them would
// make a key depend on where a read happened to split the bytes. Escape
// followed at once by a byte that starts no sequence (what Alt+key sends) is
// Escape, then that key. NUL (Ctrl+@) is NUL and scan code 3, as on a PC.
class KeyDecoder {
 public:
  static constexpr int64_t kEscapeDelayMs = 25;

  // `now_ms` is the time the bytes arrived, on any monotonic clock.
  void Feed(std::string_view bytes, int64_t now_ms);
  // The next whole key at time `now_ms`, if any.
  std::optional<Key> Next(int64_t now_ms);
  // When the bytes held back become a key even if nothing more comes.
  std::optional<int64_t> Deadline() const;
  // No more bytes will come: what is held back is decided now.
  void Finish();
  bool HasPending() const { return !pending_.empty() || !ready_.empty(); }

 private:
  // Decodes what is held back into `ready_`, deciding an unfinished
  // sequence now.
  void Settle();

  std::string pending_;  // bytes not yet decoded start at `head_`
  size_t head_ = 0;
  std::deque<Key> ready_;  // decided when later bytes came too late to join
  int64_t last_byte_ms_ = 0;
  bool finished_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_KEYS_H_
