// The process: arguments, the console's backend, and the one shutdown.
#include "commands/app.h"

#include <cstdio>
#include <cstring>

namespace quillbox {

int RunQuillbox(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillbox %s\n", QUILLBOX_VERSION);
    return 0;
  }
  return 0;
}

}  // namespace quillbox
