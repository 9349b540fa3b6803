// Key values, and the decoder from bytes and times to keys.
#include "terminal/keys.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/input_charset.h"
#include "terminal/key_meaning.h"
#include "text/cp437.h"
#include "text/letter_case.h"

namespace quillbox {

Key Key::UpperCase() const {
  Key key = *this;
  for (int i = 0; i < size_; ++i) key.bytes_[i] = AsciiUpper(key.bytes_[i]);
  return key;
}

namespace {

using key_meaning::CharKeyWith;
using key_meaning::CodeKeyWith;
using key_meaning::kAlt;
using key_meaning::kUnknown;
using key_meaning::PlainKey;

// Parameter bytes kept of a sequence; no key needs more.
constexpr size_t kMaxParameters = 48;

bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }

// What ends a paste, after its ESC.
constexpr std::string_view kPasteEnd = "[201~";

}  // namespace

void KeyDecoder::Emit(std::optional<Key> key) {
  if (key) ready_.push_back(in_paste_ ? key->Pasted() : *key);
  Reset();
}

void KeyDecoder::Take(uint8_t byte) {
  std::optional<int64_t> lone_escape_ms = lone_escape_ms_;
  lone_escape_ms_.reset();
  switch (state_) {
    case State::kGround:
      alt_ = false;
      if (in_paste_) {
        TakeInPaste(byte);
      } else if (byte == kEscape) {
        state_ = State::kEscape;
      } else if ((byte == '[' || byte == 'O') && lone_escape_ms &&
                 (wait_ == KeyWait::kBrowser ||
                  earliest_ms_ - *lone_escape_ms < kSequenceDelayMs)) {
        // The rest of a sequence whose Escape came too late to join it.
        StartSequence(byte == '[' ? State::kCsi : State::kSs3, false, true);
      } else if (byte >= 0x80) {
        StartUtf8(byte);
      } else {
        Emit(PlainKey(byte));
      }
      return;
    case State::kEscape:
    case State::kEscapeEscape:
      TakeAfterEscape(byte);
      return;
    case State::kEscapeString:
      state_ = State::kString;
      TakeInString(byte);
      return;
    case State::kString:
    case State::kStringEscape:
      TakeInString(byte);
      return;
    case State::kCsi:
    case State::kCsiBracket:
    case State::kSs3:
      TakeInSequence(byte);
      return;
    case State::kMouse:
      if (++length_ == 3) Emit(std::nullopt);
      return;
    case State::kUtf8:
      TakeUtf8(byte);
      return;
    case State::kCharset:
      TakeInCharset(byte);
      return;
    case State::kPasteEscape:
      TakeAfterPasteEscape(byte);
      return;
  }
}

void KeyDecoder::TakeInPaste(uint8_t byte) {
  bool after_cr = paste_after_cr_;
  paste_after_cr_ = false;
  if (byte == kEscape) {
    state_ = State::kPasteEscape;
    length_ = 0;
  } else if (byte == '\r') {
    paste_after_cr_ = true;
    Emit(Key::Char(kEnter));
  } else if (byte == '\n') {
    if (!after_cr) Emit(Key::Char(kEnter));
  } else if (byte == kTab) {
    Emit(Key::Char(' '));
  } else if (byte >= 0x80) {
    StartUtf8(byte);
  } else if (byte >= 0x20 && byte < 0x7F) {
    Emit(Key::Char(byte));
  }
}

void KeyDecoder::TakeAfterPasteEscape(uint8_t byte) {
  if (byte == static_cast<uint8_t>(kPasteEnd[length_])) {
    if (++length_ == static_cast<int>(kPasteEnd.size())) EndPaste();
    return;
  }
  // Not the end: the ESC is dropped as any control, and what followed it
  // is text.
  std::string_view text = kPasteEnd.substr(0, length_);
  Reset();
  for (char c : text) TakeInPaste(static_cast<uint8_t>(c));
  Take(byte);
}

void KeyDecoder::EndPaste() {
  in_paste_ = false;
  paste_after_cr_ = false;
  Emit(Key::PasteEnd());
}

bool KeyDecoder::TakeCsiControl(uint8_t final) {
  if (parameters_.starts_with('?') && (final == 'u' || final == 'c')) {
    (final == 'u' ? kitty_answered_ : attributes_answered_) = true;
  } else if (parameters_ == "200" && final == '~') {
    in_paste_ = true;
    paste_after_cr_ = false;
  } else if (parameters_ != "201" || final != '~') {
    return false;  // a stray end of a paste is nothing too
  }
  Emit(std::nullopt);
  return true;
}

void KeyDecoder::TakeAfterEscape(uint8_t byte) {
  bool second = state_ == State::kEscapeEscape;
  if (byte == '[' || byte == 'O') {
    StartSequence(byte == '[' ? State::kCsi : State::kSs3, second, false);
  } else if (second) {
    // Escape, then the second Escape starts afresh.
    Emit(Key::Char(kEscape));
    state_ = State::kEscape;
    TakeAfterEscape(byte);
  } else if (byte == kEscape) {
    state_ = State::kEscapeEscape;
  } else if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_' ||
             byte == ']') {
    introducer_ = byte;
    state_ = State::kEscapeString;
  } else if (byte >= 0x80) {
    alt_ = true;
    StartUtf8(byte);
  } else {
    Emit(CharKeyWith(byte, kAlt));
  }
}

void KeyDecoder::TakeInString(uint8_t byte) {
  if (state_ == State::kStringEscape) {
    if (byte == '\\') {
      Emit(std::nullopt);
      return;
    }
    // An Escape ends the string unfinished and begins what follows.
    state_ = State::kEscape;
    alt_ = false;
    TakeAfterEscape(byte);
    return;
  }
  if (byte == 0x07 || (charset_ && charset_->IsStringTerminator(byte))) {
    Emit(std::nullopt);
  } else if (byte == kEscape) {
    state_ = State::kStringEscape;
  }
}

void KeyDecoder::StartSequence(State state, bool alt, bool dropped) {
  state_ = state;
  alt_ = alt;
  dropped_ = dropped;
  unknown_ = false;
  length_ = 0;
  parameters_.clear();
}

void KeyDecoder::TakeInSequence(uint8_t byte) {
  if (byte < 0x20 || byte >= 0x7F) {
    // No sequence holds this byte: the sequence ends unfinished here, and
    // the byte is a key of its own.
    Expire();
    Take(byte);
    return;
  }
  ++length_;
  if (state_ == State::kCsiBracket) {
    Key key = key_meaning::LinuxFunctionKey(byte, alt_);
    Emit(dropped_ ? std::nullopt : std::optional<Key>(key));
    return;
  }
  if (state_ == State::kCsi && length_ == 1 && byte == '[') {
    state_ = State::kCsiBracket;
    return;
  }
  if (state_ == State::kCsi && length_ == 1 && byte == 'M') {
    // An X10 mouse report: three bytes of any value follow.
    state_ = State::kMouse;
    length_ = 0;
    return;
  }
  if (IsParameter(byte)) {
    if (parameters_.size() < kMaxParameters) {
      parameters_.push_back(static_cast<char>(byte));
    } else {
      unknown_ = true;
    }
    return;
  }
  // rxvt ends Shift+key with "$", which the standard counts as an
  // intermediate; only reports, never asked for, use it so.
  if (IsIntermediate(byte) && !(state_ == State::kCsi && byte == '$')) {
    unknown_ = true;
    return;
  }
  if (state_ == State::kCsi && !unknown_ && TakeCsiControl(byte)) return;
  if (dropped_) {
    Emit(std::nullopt);
    return;
  }
  std::optional<Key> key = state_ == State::kCsi
                               ? key_meaning::CsiKey(parameters_, byte, alt_)
                               : key_meaning::Ss3Key(parameters_, byte, alt_);
  Emit(unknown_ ? kUnknown : key);
}

void KeyDecoder::StartUtf8(uint8_t lead) {
  if (charset_) {
    state_ = State::kCharset;
    TakeInCharset(lead);
    return;
  }
  utf8_length_ = Utf8Length(lead);
  if (utf8_length_ == 0) {
    // No UTF-8 begins so: the code page 437 byte itself.
    Emit(alt_ ? kUnknown : Key::NonAscii(lead));
    return;
  }
  pending_.assign(1, static_cast<char>(lead));
  state_ = State::kUtf8;
}

void KeyDecoder::TakeUtf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    Expire();
    Take(byte);
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  if (static_cast<int>(pending_.size()) < utf8_length_) return;
  size_t at = 0;
  std::optional<char32_t> code_point = DecodeUtf8(pending_, at);
  if (!code_point) {
    Expire();
    return;
  }
  pending_.clear();
  TakeCharacter(*code_point);
}

void KeyDecoder::TakeInCharset(uint8_t byte) {
  pending_.push_back(static_cast<char>(byte));
  InputCharset::Decoded decoded = charset_->Decode(pending_);
  switch (decoded.status) {
    case InputCharset::Status::kIncomplete:
      if (pending_.size() < InputCharset::kMaxLength) return;
      [[fallthrough]];
    case InputCharset::Status::kInvalid:
      Expire();
      return;
    case InputCharset::Status::kCharacter:
      pending_.clear();
      TakeCharacter(decoded.code_point);
      return;
  }
}

void KeyDecoder::TakeCharacter(char32_t code_point) {
  // 8-bit controls, which only a terminal that is not UTF-8 sends as such:
  // what they begin is dropped whole. In a paste they are dropped alone.
  if (in_paste_ && code_point >= 0x80 && code_point < 0xA0) {
    Emit(std::nullopt);
    return;
  }
  switch (code_point) {
    case 0x9B:  // CSI
    case 0x8F:  // SS3
      StartSequence(code_point == 0x9B ? State::kCsi : State::kSs3, alt_, true);
      return;
    case 0x90:  // DCS
    case 0x98:  // SOS
    case 0x9D:  // OSC
    case 0x9E:  // PM
    case 0x9F:  // APC
      state_ = State::kString;
      return;
    default:
      break;
  }
  if (code_point >= 0x80 && code_point < 0xA0) {
    Emit(std::nullopt);
  } else if (code_point < 0x80) {
    Emit(CharKeyWith(static_cast<int>(code_point), alt_ ? kAlt : 0));
  } else {
    Emit(CodeKeyWith(code_point, alt_ ? kAlt : 0));
  }
}

void KeyDecoder::Expire() {
  switch (state_) {
    case State::kGround:
      if (in_paste_) EndPaste();
      return;
    case State::kPasteEscape:
      EndPaste();
      return;
    case State::kEscape:
      Emit(Key::Char(kEscape));
      lone_escape_ms_ = last_byte_ms_;
      return;
    case State::kEscapeEscape:
      Emit(Key::Char(kEscape));
      Emit(Key::Char(kEscape));
      lone_escape_ms_ = last_byte_ms_;
      return;
    case State::kEscapeString:
      Emit(CharKeyWith(introducer_, kAlt));
      return;
    case State::kString:
    case State::kStringEscape:
    case State::kMouse:
      Emit(std::nullopt);
      return;
    case State::kCsi:
    case State::kCsiBracket:
      // Alt+[, or a sequence cut short.
      Emit(dropped_ ? std::nullopt : std::optional<Key>(kUnknown));
      return;
    case State::kSs3:
      if (dropped_) {
        Emit(std::nullopt);
      } else {
        Emit(length_ == 0 && !alt_ ? CharKeyWith('O', kAlt) : kUnknown);
      }
      return;
    case State::kUtf8:
    case State::kCharset: {
      // Not a character after all: in UTF-8 the lead byte is a key of its
      // own (one with the Escape before it), in another set it is dropped;
      // the bytes after it start afresh.
      std::string rest = pending_.substr(1);
      bool utf8 = state_ == State::kUtf8;
      auto lead = static_cast<uint8_t>(pending_[0]);
      pending_.clear();
      if (utf8) {
        Emit(alt_ ? kUnknown : Key::NonAscii(lead));
      } else {
        Emit(alt_ ? std::optional<Key>(kUnknown) : std::nullopt);
      }
      for (char c : rest) Take(static_cast<uint8_t>(c));
      return;
    }
  }
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  Feed(bytes, now_ms, now_ms);
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms,
                      int64_t earliest_ms) {
  if (bytes.empty()) return;
  // Bytes held back past their deadline never join what comes now.
  if (std::optional<int64_t> deadline = Deadline();
      deadline && now_ms >= *deadline) {
    Expire();
  }
  earliest_ms_ = std::min(earliest_ms, now_ms);
  for (char c : bytes) Take(static_cast<uint8_t>(c));
  last_byte_ms_ = now_ms;
}

std::optional<Key> KeyDecoder::Next(int64_t now_ms) {
  if (ready_.empty() && finished_) {
    while (ready_.empty() && (state_ != State::kGround || in_paste_)) Expire();
  } else {
    // What one deadline gives back may be held in turn (the rest of a
    // character cut short starts another), and that is due as well.
    while (ready_.empty()) {
      std::optional<int64_t> deadline = Deadline();
      if (!deadline || now_ms < *deadline) break;
      Expire();
    }
  }
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  std::optional<int64_t> delay = Delay();
  if (!delay) return std::nullopt;
  // Any clock will do, even one near the end of its range.
  if (last_byte_ms_ > std::numeric_limits<int64_t>::max() - *delay) {
    return std::numeric_limits<int64_t>::max();
  }
  return last_byte_ms_ + *delay;
}

std::optional<int64_t> KeyDecoder::Delay() const {
  bool browsing = wait_ == KeyWait::kBrowser;
  switch (state_) {
    case State::kGround:
      if (in_paste_) return kPasteDelayMs;
      return std::nullopt;
    case State::kPasteEscape:
      return kPasteDelayMs;
    case State::kEscape:
    case State::kEscapeEscape:
    case State::kEscapeString:
      if (kitty_keys_) return std::nullopt;
      return browsing ? kSequenceDelayMs : kEscapeDelayMs;
    case State::kCsi:
    case State::kCsiBracket:
    case State::kSs3:
      if (kitty_keys_ || browsing) return std::nullopt;
      return kSequenceDelayMs;
    default:
      return kSequenceDelayMs;
  }
}

void KeyDecoder::Finish() { finished_ = true; }

}  // namespace quillbox
