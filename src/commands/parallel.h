// Owns the sort's thread pool: work split into parts and run on a few
// threads at once, the caller's among them, each with a scratch buffer of
// its own; on fewer threads, down to the caller's alone, where no more can
// be started.
#ifndef QUILLBOX_COMMANDS_PARALLEL_H_
#define QUILLBOX_COMMANDS_PARALLEL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quillbox {

// One buffer per thread that InParallel may run, allocated before anything
// is written, so that a lack of memory shows before the work file exists.
using Scratch = std::vector<std::vector<char>>;

// Buffers of `bytes` for as many threads as `parts` parts can keep busy, at
// most one per processor the program may use and never more than eight; at
// least one.
Scratch MakeScratch(int64_t parts, size_t bytes);

// Runs work(part, scratch) for every part in [0, parts) on up to one thread
// per scratch buffer, each with a buffer of its own, on fewer when no more
// can be started; rethrows the first failure once all have stopped. The
// parts run at once, so what they share must allow it: for the record
// files, see record_file.h.
void InParallel(int64_t parts, Scratch& scratch,
                const std::function<void(int64_t, std::span<char>)>& work);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_PARALLEL_H_
