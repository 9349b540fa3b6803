// Test support: the real quillbox run as a plain process, keys from a file
// or no standard input at all, its output and standard error kept.
#ifndef QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_
#define QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_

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

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_PROCESS_RUN_H_
