// A companion command's arguments read by its declared options.
#include "companions/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {
namespace {

// Three shapes of option for the cases: one that takes a value, a plain flag, and a flag that also
// answers to the short form -q.
constexpr OptionSpec kOptions[] = {
    {"--format", true}, {"--replace"}, {"--quiet", false, "-q"}};

// The options and operands as one line ("format=json replace | a b"), or
// the usage problem.
std::string Read(std::vector<std::string_view> args, size_t most_operands) {
  // The try covers reading as well as printing, so a refused command line comes back as text and a
  // case compares one string either way.
  try {
    Arguments read(kOptions, most_operands, std::move(args));
    std::string line;
    if (std::optional<std::string_view> format = read.Value("--format")) {
      line += "format=" + std::string(*format) + " ";
    }
    if (read.Has("--replace")) line += "replace ";
    if (read.Has("--quiet")) line += "quiet ";
    // The bar is written even with nothing around it, so an operand that looks like an option
    // stays distinct from an option that was read: "--", "--replace", "-q" gives "| --replace -q".
    line += "|";
    for (std::string_view operand : read.operands()) {
      line += " " + std::string(operand);
    }
    return line;
  } catch (const UsageError& error) {
    return "usage: " + error.problem;
  }
}

// Read prints options in its own fixed order, so "a", "--format=csv", "-q" gives "format=csv quiet
// | a" although the operand came first.
TEST(ArgumentsTest, ReadsWhatTheCommandDeclares) {
  const struct {
    std::vector<std::string_view> args;
    size_t most_operands;
    std::string read;
  } cases[] = {
      {{}, 1, "|"},
      {{"--format", "json", "a"}, 1, "format=json | a"},
      {{"a", "--format=csv", "-q"}, 1, "format=csv quiet | a"},
      // The last value counts; a value may look like an option.
      {{"--format", "csv", "--format", "--replace"}, 0, "format=--replace |"},
      {{"--format=", "-"}, 1, "format= | -"},
      {{"--", "--replace", "-q"}, kAnyNumber, "| --replace -q"},
      {{"--replace", "--", "--"}, 1, "replace | --"},
      {{"--format"}, 0, "usage: --format needs a value"},
      {{"--replace=yes"}, 0, "usage: unknown option '--replace=yes'"},
      {{"--form", "json"}, 0, "usage: unknown option '--form'"},
      {{"-x"}, 1, "usage: unknown option '-x'"},
      {{"a", "b"}, 1, "usage: unexpected argument 'b'"},
      {{"a"}, 0, "usage: unexpected argument 'a'"},
      {{"--", "-x"}, 0, "usage: unexpected argument '-x'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.args, c.most_operands), c.read)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace quillbox
