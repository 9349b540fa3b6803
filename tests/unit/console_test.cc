#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/backends.h"

namespace quillbox {
namespace {

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ConsoleTest, StartsBlankInWhiteOnBlack) {
  ScriptedBackend backend;
  Console console(backend);
  EXPECT_EQ(console.grid().ToString(), std::string(25, '\n'));
  EXPECT_EQ(console.grid().RowColours(25), Repeat("70", 80));
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
}

}  // namespace
}  // namespace quillbox
