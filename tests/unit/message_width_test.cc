// The width that messages on standard error wrap to, from $COLUMNS and from
// a pseudo-terminal of the test's own.
#include "terminal/message_width.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quillbox {
namespace {

// Standard error swapped for `fd` while MessageWidth reads it.
int WidthWithStandardError(int fd) {
  // The duplicate keeps the real standard error open while `fd` takes its place, so that it can be
  // put back.
  const int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  const int width = MessageWidth();
  dup2(saved, STDERR_FILENO);
  close(saved);
  return width;
}

TEST(MessageWidthTest, ColumnsThenTheTerminalOfStandardErrorThen80) {
  const char* columns = std::getenv("COLUMNS");
  // Copied, since the setenv and unsetenv calls below may invalidate the pointer from getenv.
  const std::optional<std::string> saved =
      columns ? std::optional<std::string>(columns) : std::nullopt;
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  // Opens only after grantpt and unlockpt.
  const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(side, 0);
  winsize size{};
  size.ws_row = 30;
  // Differs from both 80 and the 123 set below, so each result shows its source.
  size.ws_col = 97;
  ASSERT_EQ(ioctl(side, TIOCSWINSZ, &size), 0);
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);

  unsetenv("COLUMNS");
  EXPECT_EQ(WidthWithStandardError(side), 97);
  // A pipe has no window size, which leaves the default.
  EXPECT_EQ(WidthWithStandardError(pipe_ends[1]), 80);
  setenv("COLUMNS", "123", 1);
  EXPECT_EQ(WidthWithStandardError(side), 123);
  // Each is refused whole and the terminal asked instead: "12x" gives 97, not 12 or 80.
  for (const char* bad : {"", "0", "-5", "12x", "abc", "99999999"}) {
    setenv("COLUMNS", bad, 1);
    EXPECT_EQ(WidthWithStandardError(side), 97) << bad;
  }

  // A variable that was unset is removed again, not left empty.
  if (saved) {
    setenv("COLUMNS", saved->c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
  for (int fd : {terminal, side, pipe_ends[0], pipe_ends[1]}) close(fd);
}

}  // namespace
}  // namespace quillbox
