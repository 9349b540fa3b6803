// Owns the clock that key timing and the pacing of the screen read: steady,
// in milliseconds, from any fixed start.
#ifndef QUILLBOX_PLATFORM_TERMINAL_CLOCK_H_
#define QUILLBOX_PLATFORM_TERMINAL_CLOCK_H_

#include <cstdint>

namespace quillbox {

int64_t MonotonicMs();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_CLOCK_H_
