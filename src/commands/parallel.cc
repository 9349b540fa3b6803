// The thread pool: parts handed out one at a time from a shared counter.
#include "commands/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/cpus.h"

namespace quillbox {
namespace {

constexpr int kMaxThreads = 8;

}  // namespace

Scratch MakeScratch(int64_t parts, size_t bytes) {
  // Zero parts still give one buffer, since InParallel always runs the caller on scratch[0]; with
  // 16 usable processors, 3 parts give 3 buffers and 100 give 8.
  int64_t threads =
      std::min<int64_t>(std::max<int64_t>(parts, 1),
                        std::min<int64_t>(UsableCpus(), kMaxThreads));
  return Scratch(threads, std::vector<char>(bytes));
}

void InParallel(int64_t parts, Scratch& scratch,
                const std::function<void(int64_t, std::span<char>)>& work) {
  std::atomic<int64_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run = [&](std::vector<char>& buffer) {
    try {
      // Each increment claims a different number, so no part runs twice.
      for (int64_t part; (part = next++) < parts;) work(part, buffer);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      // The other threads finish the part they hold, then find none left to claim.
      next = parts;
    }
  };
  int64_t wanted = std::min<int64_t>(parts, scratch.size());
  std::vector<std::thread> helpers;
  // From 1, because buffer 0 is the caller's.
  for (int64_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(run, std::ref(scratch[i]));
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  run(scratch[0]);
  // The helpers use this call's locals by reference, so they must end before it does; once joined,
  // `failure` needs no lock.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quillbox
