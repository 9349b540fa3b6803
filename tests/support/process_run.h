// Test support: the real quillbox run as a plain process, keys from a file
// or no standard input at all, its output and standard error kept.
#ifndef QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_
#define QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillbox::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 plus the signal that ended it
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] a path) with the test's environment and `environment`
// on top, killing it after 20 seconds. `input` is standard input; nothing
// closes it. The descriptors of `closed` (0, 1 or 2) are closed instead; their
// output is then not kept.
ProcessResult RunProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::optional<std::string>& input,
    const std::vector<int>& closed = {});

// Runs `work` in a forked child and gives back the text it returns, with
// "the check did not finish\n" added where the child ended any other way.
// Nothing where the child could not be started, or where it ended through
// NotHereInChild().
std::optional<std::string> InChild(const std::function<std::string()>& work);
// In such a child, where what the work needs cannot be had here.
[[noreturn]] void NotHereInChild();

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_
