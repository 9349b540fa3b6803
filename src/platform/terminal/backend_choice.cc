// Picks the console's backend for this process.
#include <unistd.h>

#include "terminal/backends.h"

namespace quillbox {

// Kept apart from the rest of the system services so that a program using
// those does not pull in both backends.
std::unique_ptr<ConsoleBackend> MakeConsoleBackend() {
  if (isatty(0) && isatty(1)) return MakeTerminalBackend();
  return MakeStreamBackend(0, 1);
}

}  // namespace quillbox
