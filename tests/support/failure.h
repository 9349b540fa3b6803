// Test support: the error a piece of code ends the program with, printed by
// its message when an expectation fails.
#ifndef QUILLBOX_TESTS_SUPPORT_FAILURE_H_
#define QUILLBOX_TESTS_SUPPORT_FAILURE_H_

#include <optional>
#include <ostream>
#include <utility>

#include "files/errors.h"

namespace quillbox {

inline void PrintTo(ErrorCode code, std::ostream* out) {
  *out << '"' << ErrorMessage(code) << '"';
}

namespace testing {

// The code of the FatalError that `action` throws, or nothing.
template <typename Action>
std::optional<ErrorCode> FailureOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const FatalError& error) {
    return error.code();
  }
  return std::nullopt;
}

// The FatalError itself, for a check of its cause line.
template <typename Action>
std::optional<FatalError> FatalErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const FatalError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace testing
}  // namespace quillbox

#endif  // QUILLBOX_TESTS_SUPPORT_FAILURE_H_
