// What whole sequences and typed characters mean: the PC's key codes.
#include "terminal/key_meaning.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/cp437.h"
#include "text/letter_case.h"

namespace quillbox::key_meaning {
namespace {

constexpr uint8_t kCtrlAtScan = 3;
constexpr uint8_t kShiftTabScan = 15;
constexpr uint8_t kCtrlTabScan = 148;
constexpr uint8_t kAltBackspaceScan = 14;
constexpr uint8_t kAltEnterScan = 28;
constexpr uint8_t kAltDigitScan = 120;  // Alt+1 to Alt+9, then Alt+0
constexpr uint8_t kAltMinusScan = 130;
constexpr uint8_t kAltEqualsScan = 131;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) {
  return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z';
}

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

// The scan codes of the letters, A to Z.
constexpr uint8_t kLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                      31, 20, 22, 47, 17, 45, 21, 44};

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

}  // namespace

// Alt wins over Ctrl, and Ctrl over Shift.
Key NamedKeyWith(int named, int modifiers) {
  const NamedKey& k = kNamedKeys[named];
  if (modifiers & kAlt) return Key::Extended(k.alt);
  if (modifiers & kCtrl) return Key::Extended(k.ctrl);
  if (modifiers & kShift) return Key::Extended(k.shift);
  return Key::Extended(k.plain);
}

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

std::optional<Key> CodeKeyWith(int64_t code, int modifiers) {
  if (code < 0x80) return CharKeyWith(static_cast<int>(code), modifiers);
  if (modifiers & (kAlt | kCtrl)) return kUnknown;
  std::optional<uint8_t> byte = TypedByte(static_cast<char32_t>(code));
  if (!byte) return std::nullopt;
  return Key::NonAscii(*byte);
}

std::optional<Key> CsiKey(std::string_view parameters, uint8_t final,
                          bool alt) {
  if (final == 'u') return KittyKey(parameters, alt);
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

Key LinuxFunctionKey(uint8_t final, bool alt) {
  if (final < 'A' || final > 'E') return kUnknown;
  return NamedKeyWith(kF1Key + (final - 'A'), alt ? kAlt : 0);
}

}  // namespace quillbox::key_meaning
