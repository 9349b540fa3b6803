// Owns what a terminal that cannot show the code page 437 glyphs shows
// instead: the terminal's line-drawing set where it has the glyph, else an
// ASCII look-alike.
#ifndef QUILLBOX_PLATFORM_TERMINAL_GLYPH_STAND_INS_H_
#define QUILLBOX_PLATFORM_TERMINAL_GLYPH_STAND_INS_H_

#include <cstdint>

namespace quillbox {

// The printable ASCII character that looks most like the glyph of `byte`.
char AsciiStandIn(uint8_t byte);

// The glyph of `byte` in the VT100 line-drawing set, as the character that
// selects it there ("q" is the horizontal line), or 0 where it has none.
char LineDrawingStandIn(uint8_t byte);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_GLYPH_STAND_INS_H_
