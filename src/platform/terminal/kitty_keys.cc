// kitty's keys: what its CSI ... u sequences type.
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "terminal/key_meaning.h"

namespace quillbox::key_meaning {
namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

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

}  // namespace

std::optional<Key> KittyKey(std::string_view parameters, bool alt) {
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

}  // namespace quillbox::key_meaning
