// Owns what a whole escape sequence or a typed character means: the PC's
// codes for the keys of every terminal, with their modifiers. The decoder
// finds where a sequence ends; these say which key it is.
#ifndef QUILLBOX_PLATFORM_TERMINAL_KEY_MEANING_H_
#define QUILLBOX_PLATFORM_TERMINAL_KEY_MEANING_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "terminal/keys.h"

namespace quillbox::key_meaning {

enum Modifier { kShift = 1, kAlt = 2, kCtrl = 4 };

inline constexpr Key kUnknown = Key::Extended(0);

// The keys without a character, in the order of their table.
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

// A key without a character as the PC gave it with `modifiers`.
Key NamedKeyWith(int named, int modifiers);
// A byte as it stands: LF is Enter, DEL Backspace, NUL its scan code.
Key PlainKey(uint8_t c);
// An ASCII key with modifiers, from Escape before it or a sequence that
// names the character.
Key CharKeyWith(int code, int modifiers);
// A character typed with `modifiers`, from a sequence that names it;
// nothing where it types nothing.
std::optional<Key> CodeKeyWith(int64_t code, int modifiers);

// A whole CSI sequence: its parameters and final byte; nothing for a mouse
// report.
std::optional<Key> CsiKey(std::string_view parameters, uint8_t final, bool alt);
// A whole SS3 sequence.
Key Ss3Key(std::string_view parameters, uint8_t final, bool alt);
// The Linux console's ESC [ [ and a final byte.
Key LinuxFunctionKey(uint8_t final, bool alt);
// kitty's "CSI code:shifted:base ; modifiers:event ; text u"; nothing for a
// release or a key that types nothing.
std::optional<Key> KittyKey(std::string_view parameters, bool alt);

}  // namespace quillbox::key_meaning

#endif  // QUILLBOX_PLATFORM_TERMINAL_KEY_MEANING_H_
