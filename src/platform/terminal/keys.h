// Owns key values and the decoder that turns the bytes a terminal or a script
// sends into them. The decoder is pure: bytes and times in, keys out.
#ifndef QUILLBOX_PLATFORM_TERMINAL_KEYS_H_
#define QUILLBOX_PLATFORM_TERMINAL_KEYS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/input_charset.h"

namespace quillbox {

// Where a key came from, which decides whether it can be a command.
enum class KeySource : uint8_t {
  kKey,       // typed on the keyboard
  kText,      // a character outside ASCII: only ever text in a field
  kPaste,     // a character of a paste; a line break is Enter
  kPasteEnd,  // the end of a paste
};

// A key as the keyboard gives it: nothing, one character, or NUL followed by
// the PC scan code for a key that has no character.
class Key {
 public:
  constexpr Key() = default;
  static constexpr Key Char(uint8_t c) { return Key(c, 0, 1); }
  static constexpr Key Extended(uint8_t scan_code) {
    return Key(0, scan_code, 2);
  }
  // The code page 437 byte of a character typed outside ASCII.
  static constexpr Key NonAscii(uint8_t c) {
    return Key(c, 0, 1, KeySource::kText);
  }
  static constexpr Key PasteEnd() { return Key(0, 0, 1, KeySource::kPasteEnd); }
  // This key as part of a paste.
  constexpr Key Pasted() const {
    Key key = *this;
    if (source_ != KeySource::kPasteEnd) key.source_ = KeySource::kPaste;
    return key;
  }

  constexpr KeySource source() const { return source_; }
  constexpr bool pasted() const {
    return source_ == KeySource::kPaste || source_ == KeySource::kPasteEnd;
  }

  constexpr bool empty() const { return size_ == 0; }
  constexpr int size() const { return size_; }
  constexpr bool IsExtended() const { return size_ == 2; }
  // The first character (NUL for an extended key); 0 when empty.
  constexpr uint8_t first() const { return bytes_[0]; }
  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_), size_);
  }
  // Every byte from "a" to "z" becomes its capital, the scan code too.
  Key UpperCase() const;

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(uint8_t a, uint8_t b, uint8_t size,
                KeySource source = KeySource::kKey)
      : bytes_{a, b}, size_(size), source_(source) {}

  uint8_t bytes_[2] = {0, 0};
  uint8_t size_ = 0;
  KeySource source_ = KeySource::kKey;
};

// What waits for a key: the rules for Escape and for pastes differ.
enum class KeyWait : uint8_t {
  kAny,      // any key ends the wait: the list's pages, the fatal report
  kBrowser,  // a key is a command
  kEditor,   // a key is typed into a field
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

// Decodes a byte stream into keys as the PC keyboard gave them: ASCII and
// control bytes as they are (LF as Enter, DEL as Backspace, NUL as NUL and
// scan code 3), and typed characters as their code page 437 bytes, or their
// closest plain form where that is one character (ø as o); dropped where
// there is neither, and where the byte would be Backspace or Enter. The
// characters come as UTF-8, where a byte of 128 or more that begins no valid
// UTF-8 character is that code page 437 byte itself; or, from a terminal that
// is not UTF-8, in its character set.
//
// Every escape sequence, known or not, is exactly one key, so no byte of one
// can ever act as a command: the cursor, editing and function keys of xterm,
// VT220, the Linux console, rxvt, screen, tmux and kitty with Shift, Ctrl or
// Alt give the PC's codes for them, the keypad gives its characters in every
// mode, and anything else is NUL and scan code 0. What a terminal sends
// unasked (control strings, mouse reports, 8-bit controls) is no key at all.
// Escape followed by a character is Alt with that key.
//
// Time tells a lone Escape from the start of a sequence: Escape is a key of
// its own once `kEscapeDelayMs` pass with nothing after it. A sequence that
// has begun (ESC [, ESC O, a control string, or a character's first byte)
// waits for its end as long as each byte follows the last within
// `kSequenceDelayMs`. Bytes fed together are never split by time. A sequence
// that begins within `kSequenceDelayMs` of an Escape taken alone is the rest
// of that Escape's, late: it is dropped. Every CR and every LF is one Enter,
// so "\r\n" is two: joining them would make a key depend on where a read
// split the bytes.
//
// While browsing, where Escape is no command, a lone Escape waits the
// longer delay for a key to be Alt with, and a sequence begun by ESC [ or
// ESC O, or by [ or O after an Escape taken alone, waits for its final
// byte at any delay: no part of one can ever run a command. Where the
// terminal sends kitty's keys, a lone ESC byte always begins a sequence.
//
// A bracketed paste (ESC [ 200 ~ to ESC [ 201 ~) comes as pasted keys
// ending in PasteEnd: its characters as typed, each line break (CR, LF or
// CR LF) as Enter, a tab as a space, other controls dropped. A paste whose
// end never comes ends after `kPasteDelayMs` without a byte.
class KeyDecoder {
 public:
  // Escape is never a command, so holding it back costs little, and a link
  // that splits a sequence gets time to bring the rest; a longer wait would
  // make Escape and the next key, typed quickly, one Alt key.
  static constexpr int64_t kEscapeDelayMs = 100;
  static constexpr int64_t kSequenceDelayMs = 500;
  // A slow link must not end a paste, nor a lost end keep it open forever.
  static constexpr int64_t kPasteDelayMs = 5000;

  // `charset` is the terminal's where it is not UTF-8.
  explicit KeyDecoder(std::shared_ptr<const InputCharset> charset = nullptr)
      : charset_(std::move(charset)) {}

  // `now_ms` is the time the bytes arrived, on any monotonic clock;
  // `earliest_ms`, when known, the earliest time they can have come.
  void Feed(std::string_view bytes, int64_t now_ms);
  void Feed(std::string_view bytes, int64_t now_ms, int64_t earliest_ms);
  // The next whole key at time `now_ms`, if any.
  std::optional<Key> Next(int64_t now_ms);
  // When the bytes held back become a key even if nothing more comes.
  std::optional<int64_t> Deadline() const;
  // No more bytes will come: what is held back is decided now.
  void Finish();
  bool HasPending() const {
    return state_ != State::kGround || in_paste_ || !ready_.empty();
  }
  // Drops the keys decided so far; a sequence still arriving stays, so that
  // its tail is not taken for keys.
  void DropReady() { ready_.clear(); }

  // Who waits for the next key; it decides how long an Escape waits.
  void set_wait(KeyWait wait) { wait_ = wait; }
  // The terminal sends kitty's keys: Escape and Alt come as CSI ... u.
  void UseKittyKeys() { kitty_keys_ = true; }
  // The terminal has answered kitty's query (CSI ? flags u), and its
  // device attributes (CSI ? ... c), which every terminal answers.
  bool kitty_answered() const { return kitty_answered_; }
  bool attributes_answered() const { return attributes_answered_; }

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,        // ESC
    kEscapeEscape,  // ESC ESC: Escape, or Alt with a sequence
    kEscapeString,  // ESC P, X, ^, _ or ]: Alt with it, or a control string
    kString,        // a control string, up to ST or BEL
    kStringEscape,  // ESC in a control string: ST, or the string cut short
    kCsi,           // ESC [ (or ESC ESC [)
    kCsiBracket,    // ESC [ [: the Linux console's F1 to F5
    kSs3,           // ESC O (or ESC ESC O)
    kMouse,         // the three bytes of an X10 mouse report
    kUtf8,          // a lead byte and some of its continuation bytes
    kCharset,       // the start of a character in the terminal's set
    kPasteEscape,   // ESC in a paste: its end, or text after a dropped ESC
  };

  void Take(uint8_t byte);
  void TakeAfterEscape(uint8_t byte);
  void TakeInString(uint8_t byte);
  void TakeInSequence(uint8_t byte);
  void StartSequence(State state, bool alt, bool dropped);
  void TakeUtf8(uint8_t byte);
  void StartUtf8(uint8_t lead);
  void TakeInCharset(uint8_t byte);
  void TakeInPaste(uint8_t byte);
  void TakeAfterPasteEscape(uint8_t byte);
  // The final byte of a CSI that is no key: a report or a paste's start.
  bool TakeCsiControl(uint8_t final);
  void EndPaste();
  // A typed character, Escape before it or not.
  void TakeCharacter(char32_t code_point);
  // What is held back is decided now: no more bytes will join it.
  void Expire();
  // How long the bytes held back wait for more; nothing for no limit.
  std::optional<int64_t> Delay() const;
  void Emit(std::optional<Key> key);
  void Reset() { state_ = State::kGround; }

  std::shared_ptr<const InputCharset> charset_;
  State state_ = State::kGround;
  bool alt_ = false;      // an Escape came before the sequence
  bool unknown_ = false;  // intermediates, a private form, or too long
  bool dropped_ = false;  // the sequence gives no key, whatever it is
  int length_ = 0;        // bytes of the sequence after its introducer
  uint8_t introducer_ = 0;
  std::string parameters_;
  std::string pending_;  // the bytes of an unfinished character
  int utf8_length_ = 0;
  std::deque<Key> ready_;
  int64_t last_byte_ms_ = 0;
  int64_t earliest_ms_ = 0;  // of the bytes being fed
  // When an Escape taken alone came; a sequence that begins soon after it
  // is its own tail.
  std::optional<int64_t> lone_escape_ms_;
  bool finished_ = false;
  KeyWait wait_ = KeyWait::kAny;
  bool kitty_keys_ = false;
  bool kitty_answered_ = false;
  bool attributes_answered_ = false;
  bool in_paste_ = false;
  bool paste_after_cr_ = false;  // an LF now is the same line break
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_KEYS_H_
