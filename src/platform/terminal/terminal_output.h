// Owns what goes to the terminal outside curses: terminfo strings sent
// through tputs, the final screen painted on the normal screen after curses
// has ended, and the bytes that reset the terminal on a fatal signal. Needs
// curses started on the terminal.
#ifndef QUILLBOX_PLATFORM_TERMINAL_TERMINAL_OUTPUT_H_
#define QUILLBOX_PLATFORM_TERMINAL_TERMINAL_OUTPUT_H_

#include <string>

#include "terminal/console.h"
#include "terminal/locale_glyphs.h"
#include "terminal/terminal_colours.h"

namespace quillbox {

// The final screen in terminfo strings and glyphs (in the locale's set, or
// ASCII stand-ins), for a terminal of `terminal_rows` by `terminal_columns`,
// with the cursor where the console has it and shown.
std::string FinalScreen(const ScreenState& screen, ColourMode mode,
                        const LocaleGlyphs& glyphs, int terminal_rows,
                        int terminal_columns);

// Plain colours, the cursor shown, and the normal screen again.
std::string TerminalReset();

// Writes all of `bytes`; a terminal that is gone takes nothing.
void WriteToTerminal(int fd, const std::string& bytes);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_TERMINAL_OUTPUT_H_
