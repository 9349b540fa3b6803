// Owns code page 437: the glyph every byte shows as, and back.
#ifndef QUILLBOX_PLATFORM_TERMINAL_CP437_H_
#define QUILLBOX_PLATFORM_TERMINAL_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

namespace quillbox {

// The Unicode code point of the glyph of `byte`; 0 shows as a blank (U+0020),
// 1 to 31 and 127 as their pictures (U+263A and so on).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is `code_point`, if any. ASCII maps to itself.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// Appends `code_point` to `out` as UTF-8.
void AppendUtf8(char32_t code_point, std::string& out);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_CP437_H_
