// The width of standard error, as the shell and the terminal say it.
#include "terminal/message_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quillbox {

int MessageWidth() {
  constexpr int kDefault = 80;
  constexpr int kMost = 10000;  // past this a width is a mistake
  if (const char* columns = std::getenv("COLUMNS")) {
    const std::string_view text(columns);
    int width = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), width);
    if (error == std::errc() && end == text.data() + text.size() && width > 0 &&
        width <= kMost) {
      return width;
    }
  }
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefault;
}

}  // namespace quillbox
