// Owns the console backends: the terminal (ncursesw), the script on file
// descriptors (keys from standard input, the final screen as text on
// standard output), and the choice between them for this process.
#ifndef QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_
#define QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_

#include <memory>

#include "terminal/console.h"

namespace quillbox {

// The terminal: ncursesw shows the grid on standard output; the keys are the
// bytes of standard input through the key decoder, as for a script. Starting
// it takes over the terminal; Shutdown gives it back and leaves the final
// screen painted.
std::unique_ptr<ConsoleBackend> MakeTerminalBackend();

// Keys are the bytes read from `input_fd` through the key decoder (raw, when
// it is a terminal); when input ends no key can come. Shutdown writes the final
// screen to `output_fd` as 25 lines of UTF-8, trailing blanks trimmed.
std::unique_ptr<ConsoleBackend> MakeStreamBackend(int input_fd, int output_fd);

// The backend for this process: the terminal when standard input and output
// are both terminals, else the script backend on them.
std::unique_ptr<ConsoleBackend> MakeConsoleBackend();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_BACKENDS_H_
