// The steady clock.
#include "terminal/clock.h"

#include <chrono>

namespace quillbox {

// Reads steady_clock, whose epoch is arbitrary, so only differences between readings mean
// anything.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace quillbox
