// Key values, and the decoder from bytes and times to keys.
#include "platform/keys.h"

#include <cstddef>
#include <iterator>

#include "platform/cp437.h"

namespace quillbox {

Key Key::UpperCase() const {
  Key key = *this;
  for (int i = 0; i < size_; ++i) {
    if (key.bytes_[i] >= 'a' && key.bytes_[i] <= 'z')
      key.bytes_[i] -= 'a' - 'A';
  }
  return key;
}

namespace {

constexpr uint8_t kBackTabScan = 15;
constexpr uint8_t kCtrlAtScan = 3;

// What the bytes at the front of the buffer come to.
struct Step {
  enum Kind { kKey, kDrop, kWait } kind;
  size_t length = 0;  // bytes used up
  Key key = Key();
};

Step KeyStep(size_t length, Key key) { return {Step::kKey, length, key}; }
Step Drop(size_t length) { return {Step::kDrop, length}; }
Step Wait() { return {Step::kWait}; }
Step LoneEscape() { return KeyStep(1, Key::Char(kEscape)); }

// No keyboard sends a longer sequence; a longer run is noise to drop.
constexpr size_t kMaxSequence = 32;

uint8_t Byte(std::string_view bytes, size_t i) {
  return static_cast<uint8_t>(bytes[i]);
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

struct KeyCode {
  int code;
  uint8_t scan_code;
};

std::optional<Key> Lookup(const KeyCode* begin, const KeyCode* end, int code) {
  for (const KeyCode* k = begin; k != end; ++k) {
    if (k->code == code) return Key::Extended(k->scan_code);
  }
  return std::nullopt;
}

// The final letters shared by the CSI and SS3 forms; rxvt sends the arrows in
// lower case with Shift or Ctrl held.
constexpr KeyCode kLetterKeys[] = {
    {'A', scan::kUp},     {'a', scan::kUp},     {'B', scan::kDown},
    {'b', scan::kDown},   {'C', scan::kRight},  {'c', scan::kRight},
    {'D', scan::kLeft},   {'d', scan::kLeft},   {'H', scan::kHome},
    {'F', scan::kEnd},    {'P', scan::kF1},     {'Q', scan::kF1 + 1},
    {'R', scan::kF1 + 2}, {'S', scan::kF1 + 3},
};

// ESC [ n ~ (xterm, VT220, Linux console, screen, tmux) and rxvt's
// ESC [ n ^, $ and @ for the same key with Ctrl, Shift or both.
constexpr KeyCode kNumberedKeys[] = {
    {1, scan::kHome},    {7, scan::kHome},     {2, scan::kInsert},
    {3, scan::kDelete},  {4, scan::kEnd},      {8, scan::kEnd},
    {5, scan::kPageUp},  {6, scan::kPageDown}, {11, scan::kF1},
    {12, scan::kF1 + 1}, {13, scan::kF1 + 2},  {14, scan::kF1 + 3},
    {15, scan::kF1 + 4}, {17, scan::kF1 + 5},  {18, scan::kF1 + 6},
    {19, scan::kF1 + 7}, {20, scan::kF1 + 8},  {21, scan::kF1 + 9},
    {23, scan::kF11},    {24, scan::kF12},
};

std::optional<Key> LetterKey(uint8_t final) {
  return Lookup(std::begin(kLetterKeys), std::end(kLetterKeys), final);
}

// The key of a complete CSI sequence; modifier parameters are ignored.
std::optional<Key> CsiKey(std::string_view parameters, uint8_t final) {
  if (!parameters.empty() && !IsDigit(static_cast<uint8_t>(parameters[0]))) {
    return std::nullopt;  // private forms are reports, not keys
  }
  int number = 0;
  for (char c : parameters) {
    if (!IsDigit(static_cast<uint8_t>(c)) || number > 1000) break;
    number = number * 10 + (c - '0');
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    return Lookup(std::begin(kNumberedKeys), std::end(kNumberedKeys), number);
  }
  if (final == 'Z') return Key::Extended(kBackTabScan);
  return LetterKey(final);
}

// ESC [ at the front.
Step DecodeCsi(std::string_view bytes, bool expired) {
  if (bytes.size() == 2) return expired ? LoneEscape() : Wait();
  if (Byte(bytes, 2) == '[') {  // Linux console F1 to F5: ESC [ [ A to E
    if (bytes.size() == 3) return expired ? Drop(3) : Wait();
    uint8_t c = Byte(bytes, 3);
    if (!IsFinal(c)) return Drop(3);
    if (c >= 'A' && c <= 'E') {
      return KeyStep(4, Key::Extended(scan::kF1 + (c - 'A')));
    }
    return Drop(4);
  }
  size_t i = 2;
  while (i < bytes.size() && Byte(bytes, i) >= 0x30 && Byte(bytes, i) <= 0x3F) {
    if (++i > kMaxSequence) return Drop(i);
  }
  if (i == bytes.size()) return expired ? Drop(i) : Wait();
  uint8_t final = Byte(bytes, i);
  // rxvt ends Shift+key with "$", which the standard counts as an
  // intermediate; no keyboard sends other intermediates.
  if (!IsFinal(final) && final != '$') return i == 2 ? LoneEscape() : Drop(i);
  std::optional<Key> key = CsiKey(bytes.substr(2, i - 2), final);
  return key ? KeyStep(i + 1, *key) : Drop(i + 1);
}

// ESC O at the front: cursor and function keys in application mode, and the
// keypad.
Step DecodeSs3(std::string_view bytes, bool expired) {
  size_t i = 2;
  while (i < bytes.size() && IsDigit(Byte(bytes, i))) {  // old modifier form
    if (++i > kMaxSequence) return Drop(i);
  }
  if (i == bytes.size()) {
    if (!expired) return Wait();
    return i == 2 ? LoneEscape() : Drop(i);
  }
  uint8_t final = Byte(bytes, i);
  if (!IsFinal(final)) return i == 2 ? LoneEscape() : Drop(i);
  if (final == 'M') return KeyStep(i + 1, Key::Char(kEnter));
  if (final >= 'j' && final <= 'y') {  // keypad "*+,-./" and digits
    return KeyStep(i + 1, Key::Char(static_cast<uint8_t>(final - 0x40)));
  }
  std::optional<Key> key = LetterKey(final);
  return key ? KeyStep(i + 1, *key) : Drop(i + 1);
}

Step DecodeEscape(std::string_view bytes, bool expired) {
  if (bytes.size() == 1) return expired ? LoneEscape() : Wait();
  switch (bytes[1]) {
    case '[':
      return DecodeCsi(bytes, expired);
    case 'O':
      return DecodeSs3(bytes, expired);
    default:
      return LoneEscape();
  }
}

// A UTF-8 character at the front, as its code page 437 byte.
Step DecodeUtf8(std::string_view bytes, bool expired) {
  uint8_t lead = Byte(bytes, 0);
  size_t length;
  char32_t code_point;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return Drop(1);
  }
  for (size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return expired ? Drop(i) : Wait();
    uint8_t c = Byte(bytes, i);
    if ((c & 0xC0) != 0x80) return Drop(i);  // the stray byte starts afresh
    code_point = (code_point << 6) | (c & 0x3F);
  }
  bool valid = code_point >= smallest && code_point <= 0x10FFFF &&
               !(code_point >= 0xD800 && code_point <= 0xDFFF);
  std::optional<uint8_t> byte =
      valid ? UnicodeToCp437(code_point) : std::nullopt;
  return byte ? KeyStep(length, Key::Char(*byte)) : Drop(length);
}

// `expired`: no more bytes will join those at the front.
Step DecodeFront(std::string_view bytes, bool expired) {
  uint8_t c = Byte(bytes, 0);
  if (c == kEscape) return DecodeEscape(bytes, expired);
  if (c >= 0x80) return DecodeUtf8(bytes, expired);
  switch (c) {
    case 0:
      return KeyStep(1, Key::Extended(kCtrlAtScan));
    case '\n':
      return KeyStep(1, Key::Char(kEnter));
    case 127:
      return KeyStep(1, Key::Char(kBackspace));
    default:
      return KeyStep(1, Key::Char(c));
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ms) {
  if (bytes.empty()) return;
  // Bytes held back past their deadline never join what comes now.
  if (!pending_.empty() && now_ms >= *Deadline()) Settle();
  pending_.erase(0, head_);
  head_ = 0;
  pending_ += bytes;
  last_byte_ms_ = now_ms;
}

void KeyDecoder::Settle() {
  while (head_ < pending_.size()) {
    Step step = DecodeFront(std::string_view(pending_).substr(head_), true);
    head_ += step.length;
    if (step.kind == Step::kKey) ready_.push_back(step.key);
  }
  pending_.clear();
  head_ = 0;
}

std::optional<Key> KeyDecoder::Next(int64_t now_ms) {
  if (ready_.empty() && !pending_.empty()) {
    bool expired = finished_ || now_ms >= *Deadline();
    while (head_ < pending_.size()) {
      Step step =
          DecodeFront(std::string_view(pending_).substr(head_), expired);
      if (step.kind == Step::kWait) return std::nullopt;
      head_ += step.length;
      if (step.kind == Step::kKey) {
        ready_.push_back(step.key);
        break;
      }
    }
    if (head_ == pending_.size()) {
      pending_.clear();
      head_ = 0;
    }
  }
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  return last_byte_ms_ + kEscapeDelayMs;
}

void KeyDecoder::Finish() { finished_ = true; }

}  // namespace quillbox
