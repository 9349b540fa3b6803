// The mapping, and the bus-error handler that stands in for the pages the
// file loses while it is mapped.
#include "files/record_view.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace quillbox {
namespace {

std::atomic<uintptr_t> view_begin{0};
std::atomic<uintptr_t> view_end{0};
std::atomic<bool> view_cut{false};
struct sigaction previous_action;

static_assert(std::atomic<uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// More than set a flag, as it must: a read of a page the file no longer
// has would fault again when the handler returns. Anonymous zeros over the
// whole view let every reader go on, one system call, safe in a handler.
void OnBusError(int signal_number, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t begin = view_begin.load();
  const uintptr_t end = view_end.load();
  // Where even the zeros cannot be had, the fault would only come again.
  if (info->si_code > 0 && at >= begin && at < end &&
      mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
    view_cut.store(true);
    return;
  }
  // Not the view's: as if this handler were not there.
  if (previous_action.sa_flags & SA_SIGINFO) {
    previous_action.sa_sigaction(signal_number, info, context);
    return;
  }
  if (previous_action.sa_handler != SIG_DFL &&
      previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal_number);
    return;
  }
  // The default: a fault comes back when the instruction runs again; a
  // signal sent by someone has to be sent again.
  sigaction(SIGBUS, &previous_action, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

}  // namespace

std::unique_ptr<RecordView> RecordView::Map(int fd, size_t bytes) {
  if (bytes == 0 || view_end.load() != 0) return nullptr;
  void* data = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  view_cut.store(false);
  view_begin.store(reinterpret_cast<uintptr_t>(data));
  view_end.store(reinterpret_cast<uintptr_t>(data) + bytes);
  struct sigaction action = {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previous_action) != 0) {
    view_begin.store(0);
    view_end.store(0);
    munmap(data, bytes);
    return nullptr;
  }
  return std::unique_ptr<RecordView>(
      new RecordView(static_cast<const char*>(data), bytes));
}

RecordView::~RecordView() {
  sigaction(SIGBUS, &previous_action, nullptr);
  view_begin.store(0);
  view_end.store(0);
  munmap(const_cast<char*>(data_), bytes_);
}

bool RecordView::cut() const { return view_cut.load(); }

}  // namespace quillbox
