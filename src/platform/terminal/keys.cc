// Key values, and the decoder from bytes and times to keys.
#include "terminal/keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/input_charset.h"
#include "text/cp437.h"
#include "text/letter_case.h"

namespace quillbox {

Key Key::UpperCase() const {
  Key key = *this;
  for (int i = 0; i < size_; ++i) key.bytes_[i] = AsciiUpper(key.bytes_[i]);
  return key;
}

namespace {

constexpr uint8_t kCtrlAtScan = 3;
constexpr uint8_t kShiftTabScan = 15;
constexpr uint8_t kCtrlTabScan = 148;
constexpr uint8_t kAltBackspaceScan = 14;
constexpr uint8_t kAltEnterScan = 28;
constexpr uint8_t kAltDigitScan = 120;  // Alt+1 to Alt+9, then Alt+0
constexpr uint8_t kAltMinusScan = 130;
constexpr uint8_t kAltEqualsScan = 131;

// Parameter bytes kept of a sequence; no key needs more.
constexpr size_t kMaxParameters = 48;

constexpr Key kUnknown = Key::Extended(0);

enum Modifier { kShift = 1, kAlt = 2, kCtrl = 4 };

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) {
  return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z';
}
bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }

// An xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
int ModifiersOf(int parameter) {
  if (parameter < 2) return 0;
  int bits = parameter - 1;
  return (bits & 7) | ((bits & 8) ? kAlt : 0);
}

// The keys without a character, and what the PC gave for each with a
// modifier; Shift gives the key itself but for the function keys.
struct NamedKey {
  uint8_t plain, shift, ctrl, alt;
};
enum Named : uint8_t {
  kUpKey,
  kDownKey,
  kLeftKey,
  kRightKey,
  kHomeKey,
  kEndKey,
  kPageUpKey,
  kPageDownKey,
  kInsertKey,
  kDeleteKey,
  kF1Key,
  kF11Key = kF1Key + 10,
  kF12Key,
  kNamedCount
};
// Shift leaves the editing keys as they are.
constexpr NamedKey kNamedKeys[kNamedCount] = {
    {scan::kUp, scan::kUp, 141, 152},
    {scan::kDown, scan::kDown, 145, 160},
    {scan::kLeft, scan::kLeft, 115, 155},
    {scan::kRight, scan::kRight, 116, 157},
    {scan::kHome, scan::kHome, 119, 151},
    {scan::kEnd, scan::kEnd, 117, 159},
    {scan::kPageUp, scan::kPageUp, 132, 153},
    {scan::kPageDown, scan::kPageDown, 118, 161},
    {scan::kInsert, scan::kInsert, 146, 162},
    {scan::kDelete, scan::kDelete, 147, 163},
    {scan::kF1, 84, 94, 104},
    {scan::kF1 + 1, 85, 95, 105},
    {scan::kF1 + 2, 86, 96, 106},
    {scan::kF1 + 3, 87, 97, 107},
    {scan::kF1 + 4, 88, 98, 108},
    {scan::kF1 + 5, 89, 99, 109},
    {scan::kF1 + 6, 90, 100, 110},
    {scan::kF1 + 7, 91, 101, 111},
    {scan::kF1 + 8, 92, 102, 112},
    {scan::kF1 + 9, 93, 103, 113},
    {scan::kF11, 135, 137, 139},
    {scan::kF12, 136, 138, 140},
};

// Alt wins over Ctrl, and Ctrl over Shift.
Key NamedKeyWith(int named, int modifiers) {
  const NamedKey& k = kNamedKeys[named];
  if (modifiers & kAlt) return Key::Extended(k.alt);
  if (modifiers & kCtrl) return Key::Extended(k.ctrl);
  if (modifiers & kShift) return Key::Extended(k.shift);
  return Key::Extended(k.plain);
}

// The scan codes of the letters, A to Z.
constexpr uint8_t kLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                      31, 20, 22, 47, 17, 45, 21, 44};

Key PlainKey(uint8_t c) {
  switch (c) {
    case 0:
      return Key::Extended(kCtrlAtScan);
    case '\n':
      return Key::Char(kEnter);
    case 127:
      return Key::Char(kBackspace);
    default:
      return Key::Char(c);
  }
}

// An ASCII key with modifiers, from Escape before it or a sequence that
// names the character.
Key CharKeyWith(int code, int modifiers) {
  if (code < 0 || code > 127) return kUnknown;
  uint8_t c = PlainKey(static_cast<uint8_t>(code)).first();
  if (modifiers & kAlt) {
    if (IsLetter(c)) return Key::Extended(kLetterScans[AsciiUpper(c) - 'A']);
    if (c >= '1' && c <= '9') return Key::Extended(kAltDigitScan + (c - '1'));
    if (c == '0') return Key::Extended(kAltDigitScan + 9);
    if (c == '-') return Key::Extended(kAltMinusScan);
    if (c == '=') return Key::Extended(kAltEqualsScan);
    if (c == kEnter) return Key::Extended(kAltEnterScan);
    if (c == kBackspace) return Key::Extended(kAltBackspaceScan);
    return kUnknown;
  }
  if (c == kTab && (modifiers & kCtrl)) return Key::Extended(kCtrlTabScan);
  if (c == kTab && (modifiers & kShift)) return Key::Extended(kShiftTabScan);
  if ((modifiers & kCtrl) && c >= 0x40) return PlainKey(c & 0x1F);
  return PlainKey(c);
}

// The numbers of a sequence's parameters ("1;5" is 1 and 5), or nothing for
// a form no key sends. Sub-parameters after ":" are ignored.
std::optional<std::array<int, 3>> Numbers(std::string_view parameters) {
  std::array<int, 3> numbers = {0, 0, 0};
  size_t field = 0;
  bool in_sub = false;
  for (char ch : parameters) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == ';') {
      if (++field == numbers.size()) return std::nullopt;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (!IsDigit(c)) {
      return std::nullopt;  // "<", "=", ">" or "?": reports, not keys
    } else if (!in_sub && numbers[field] < 10000) {
      numbers[field] = numbers[field] * 10 + (c - '0');
    }
  }
  return numbers;
}

std::optional<int> CursorKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kUpKey;
    case 'B':
      return kDownKey;
    case 'C':
      return kRightKey;
    case 'D':
      return kLeftKey;
    case 'H':
      return kHomeKey;
    case 'F':
      return kEndKey;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return kF1Key + (final - 'P');
    default:
      return std::nullopt;
  }
}

// ESC [ n ~: the editing block and the function keys. VT220 F13 to F20 are
// where rxvt and the Linux console put Shift+F3 to Shift+F10.
struct NumberedKey {
  int number;
  uint8_t named;
  int modifiers;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, kHomeKey, 0},         {2, kInsertKey, 0},
    {3, kDeleteKey, 0},       {4, kEndKey, 0},
    {5, kPageUpKey, 0},       {6, kPageDownKey, 0},
    {7, kHomeKey, 0},         {8, kEndKey, 0},
    {11, kF1Key, 0},          {12, kF1Key + 1, 0},
    {13, kF1Key + 2, 0},      {14, kF1Key + 3, 0},
    {15, kF1Key + 4, 0},      {17, kF1Key + 5, 0},
    {18, kF1Key + 6, 0},      {19, kF1Key + 7, 0},
    {20, kF1Key + 8, 0},      {21, kF1Key + 9, 0},
    {23, kF11Key, 0},         {24, kF12Key, 0},
    {25, kF1Key + 2, kShift}, {26, kF1Key + 3, kShift},
    {28, kF1Key + 4, kShift}, {29, kF1Key + 5, kShift},
    {31, kF1Key + 6, kShift}, {32, kF1Key + 7, kShift},
    {33, kF1Key + 8, kShift}, {34, kF1Key + 9, kShift},
};

// The code page 437 byte a typed character gives. The glyphs of Backspace
// and Enter give nothing: the PC keyboard could not type them as text, and
// they would act as those keys.
std::optional<uint8_t> TypedByte(char32_t code_point) {
  std::optional<uint8_t> byte = TypedCharacterByte(code_point);
  if (code_point >= 0x80 && (byte == kBackspace || byte == kEnter)) {
    return std::nullopt;
  }
  return byte;
}

// A character typed with `modifiers`, from a sequence that names it.
std::optional<Key> CodeKeyWith(int64_t code, int modifiers) {
  if (code < 0x80) return CharKeyWith(static_cast<int>(code), modifiers);
  if (modifiers & (kAlt | kCtrl)) return kUnknown;
  std::optional<uint8_t> byte = TypedByte(static_cast<char32_t>(code));
  if (!byte) return std::nullopt;
  return Key::Char(*byte);
}

// kitty's keypad, from 0 on: its characters, then its cursor and editing
// keys as the main keys without Num Lock.
constexpr int64_t kKittyKeypadFirst = 57399;
constexpr char kKittyKeypadCharacters[] = "0123456789./*-+\r=,";
constexpr Named kKittyKeypadNamed[] = {
    kLeftKey,     kRightKey, kUpKey,  kDownKey,   kPageUpKey,
    kPageDownKey, kHomeKey,  kEndKey, kInsertKey, kDeleteKey};
// The keys kitty reports by themselves only when a program asks for every
// key: Shift, Ctrl and the other modifiers, and the locks.
bool IsKittyModifierKey(int64_t code) {
  return (code >= 57441 && code <= 57454) || (code >= 57358 && code <= 57360);
}

// kitty's "CSI code:shifted:base ; modifiers:event ; text u".
std::optional<Key> KittyKeys(std::string_view parameters, bool alt) {
  std::array<std::array<int64_t, 3>, 3> fields{};
  std::array<int, 3> counts{};
  size_t field = 0;
  size_t sub = 0;
  for (char ch : parameters) {
    if (ch == ';') {
      if (++field == fields.size()) return kUnknown;
      sub = 0;
    } else if (ch == ':') {
      if (++sub == fields[field].size()) return kUnknown;
    } else if (!IsDigit(static_cast<uint8_t>(ch))) {
      return kUnknown;
    } else {
      int64_t& n = fields[field][sub];
      if (n > 0x10FFFF) return kUnknown;
      n = n * 10 + (ch - '0');
      counts[field] = static_cast<int>(sub) + 1;
    }
  }
  int bits = fields[1][0] > 1 ? static_cast<int>(fields[1][0] - 1) : 0;
  if (fields[1][1] == 3) return std::nullopt;  // a release
  int64_t code = fields[0][0];
  if (IsKittyModifierKey(code)) return std::nullopt;
  int modifiers = (bits & 7) | ((bits & 32) ? kAlt : 0) | (alt ? kAlt : 0);
  bool caps_lock = (bits & 64) != 0;
  // The text the key types says it all, where the terminal gives it.
  if (counts[2] > 0 && !(modifiers & (kAlt | kCtrl))) {
    return CodeKeyWith(fields[2][0], 0);
  }
  int64_t keypad = code - kKittyKeypadFirst;
  constexpr int64_t kKeypadCharacters = sizeof kKittyKeypadCharacters - 1;
  if (keypad >= 0 && keypad < kKeypadCharacters) {
    return CharKeyWith(kKittyKeypadCharacters[keypad], modifiers);
  }
  keypad -= kKeypadCharacters;
  if (keypad >= 0 &&
      keypad < static_cast<int64_t>(std::size(kKittyKeypadNamed))) {
    return NamedKeyWith(kKittyKeypadNamed[keypad], modifiers);
  }
  if (code > 0x10FFFF || (code >= 0xE000 && code <= 0xF8FF)) return kUnknown;
  if (modifiers & kShift) {
    if (counts[0] > 1 && fields[0][1] != 0) {
      code = fields[0][1];
    } else if (!caps_lock && code >= 'a' && code <= 'z') {
      code -= 0x20;
    }
  } else if (caps_lock && code >= 'a' && code <= 'z') {
    code -= 0x20;
  }
  return CodeKeyWith(code, modifiers);
}

// A whole CSI sequence: its parameters and final byte; nothing for a mouse
// report.
std::optional<Key> CsiKey(std::string_view parameters, uint8_t final,
                          bool alt) {
  if (final == 'u') return KittyKeys(parameters, alt);
  if (parameters.starts_with('<') && (final == 'M' || final == 'm')) {
    return std::nullopt;  // a mouse report, SGR form
  }
  std::optional<std::array<int, 3>> n = Numbers(parameters);
  if (!n) return kUnknown;
  int modifiers = ModifiersOf((*n)[1]) | (alt ? kAlt : 0);
  if (std::optional<int> named = CursorKey(final)) {
    return NamedKeyWith(*named, modifiers);
  }
  switch (final) {
    case 'a':  // rxvt: Shift with an arrow
    case 'b':
    case 'c':
    case 'd':
      return NamedKeyWith(*CursorKey(final - 0x20), modifiers | kShift);
    case 'Z':
      return CharKeyWith(kTab, modifiers | kShift);
    case 'M':  // a mouse report with decimal fields
      return std::nullopt;
    case '~':
    case '^':  // rxvt: Ctrl
    case '$':  // rxvt: Shift
    case '@':  // rxvt: Ctrl and Shift
      break;
    default:
      return kUnknown;
  }
  if (final == '^' || final == '@') modifiers |= kCtrl;
  if (final == '$' || final == '@') modifiers |= kShift;
  if ((*n)[0] == 27 && final == '~') {  // xterm's modifyOtherKeys form
    return CodeKeyWith((*n)[2], ModifiersOf((*n)[1]) | (alt ? kAlt : 0));
  }
  for (const NumberedKey& k : kNumberedKeys) {
    if (k.number == (*n)[0])
      return NamedKeyWith(k.named, modifiers | k.modifiers);
  }
  return kUnknown;
}

// A whole SS3 sequence: cursor and function keys, and the keypad in
// application mode; digits before the final are an old modifier form.
Key Ss3Key(std::string_view parameters, uint8_t final, bool alt) {
  std::optional<std::array<int, 3>> n = Numbers(parameters);
  if (!n || parameters.find(';') != std::string_view::npos) return kUnknown;
  int modifiers = ModifiersOf((*n)[0]) | (alt ? kAlt : 0);
  if (std::optional<int> named = CursorKey(final)) {
    return NamedKeyWith(*named, modifiers);
  }
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl with an arrow
    return NamedKeyWith(*CursorKey(final - 0x20), modifiers | kCtrl);
  }
  if (final >= 'j' && final <= 'y') return CharKeyWith(final - 0x40, modifiers);
  if (final == 'M') return CharKeyWith(kEnter, modifiers);
  if (final == 'X') return CharKeyWith('=', modifiers);
  if (final == 'I') return CharKeyWith(kTab, modifiers);
  return kUnknown;
}

}  // namespace

void KeyDecoder::Emit(std::optional<Key> key) {
  if (key) ready_.push_back(*key);
  Reset();
}

void KeyDecoder::Take(uint8_t byte) {
  std::optional<int64_t> lone_escape_ms = lone_escape_ms_;
  lone_escape_ms_.reset();
  switch (state_) {
    case State::kGround:
      alt_ = false;
      if (byte == kEscape) {
        state_ = State::kEscape;
      } else if ((byte == '[' || byte == 'O') && lone_escape_ms &&
                 earliest_ms_ - *lone_escape_ms < kSequenceDelayMs) {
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
  }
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
    bool function_key = byte >= 'A' && byte <= 'E';
    Key key = function_key
                  ? NamedKeyWith(kF1Key + (byte - 'A'), alt_ ? kAlt : 0)
                  : kUnknown;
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
  if (dropped_) {
    Emit(std::nullopt);
    return;
  }
  std::optional<Key> key = state_ == State::kCsi
                               ? CsiKey(parameters_, byte, alt_)
                               : Ss3Key(parameters_, byte, alt_);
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
    Emit(alt_ ? kUnknown : Key::Char(lead));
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
  // what they begin is dropped whole.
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
        Emit(alt_ ? kUnknown : Key::Char(lead));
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
  if (ready_.empty()) {
    std::optional<int64_t> deadline = Deadline();
    if (deadline && (finished_ || now_ms >= *deadline)) Expire();
  }
  if (ready_.empty()) return std::nullopt;
  Key key = ready_.front();
  ready_.pop_front();
  return key;
}

std::optional<int64_t> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  int64_t delay = state_ == State::kEscape || state_ == State::kEscapeEscape ||
                          state_ == State::kEscapeString
                      ? kEscapeDelayMs
                      : kSequenceDelayMs;
  // Any clock will do, even one near the end of its range.
  if (last_byte_ms_ > std::numeric_limits<int64_t>::max() - delay) {
    return std::numeric_limits<int64_t>::max();
  }
  return last_byte_ms_ + delay;
}

void KeyDecoder::Finish() { finished_ = true; }

}  // namespace quillbox
