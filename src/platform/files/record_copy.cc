// The copy of records from one file to another: kept records gathered into
// pieces, each written as soon as it is full. One thread reads and writes
// in turn: handing the pieces to a second thread cost more in wake-ups than
// the copying it took off the first.
#include "files/record_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "files/read_buffer.h"

namespace quillbox {
namespace {

constexpr int64_t kReadRecords = 256;
// Bigger writes may be backed by huge page-cache pages, which the kernel
// sometimes waits several times the copy to find.
constexpr size_t kWriteBytes = size_t{1} << 20;
// A run of kept records this long is copied by the kernel; a shorter one
// costs less through the buffer than a call of its own.
constexpr int64_t kKernelRunRecords = 256;

// The kept records in file order: short runs gathered into big writes,
// long runs handed to the kernel.
class KeptRecords {
 public:
  KeptRecords(RecordFiles& files, int from, int to, size_t length)
      : files_(files), from_(from), to_(to), length_(length) {
    bytes_.reserve(kWriteBytes);
  }

  void Keep(const char* record, int64_t n) {
    if (run_records_ > 0) {
      ++run_records_;
      return;
    }
    bytes_.insert(bytes_.end(), record, record + length_);
    if (++tail_records_ == kKernelRunRecords) {
      // Long enough: what the buffer holds of it is copied again by the
      // kernel, with the rest of the run.
      bytes_.resize(bytes_.size() - tail_records_ * length_);
      run_first_ = n - tail_records_ + 1;
      run_records_ = tail_records_;
      tail_records_ = 0;
    } else if (bytes_.size() >= kWriteBytes) {
      Write();
    }
  }

  void Drop() {
    tail_records_ = 0;
    if (run_records_ > 0) Write();
  }

  void Finish() { Write(); }

 private:
  void Write() {
    files_.AppendRecords(to_, bytes_);
    bytes_.clear();
    tail_records_ = 0;
    if (run_records_ > 0) {
      files_.AppendRecordsOf(to_, from_, run_first_, run_records_);
      run_records_ = 0;
    }
  }

  RecordFiles& files_;
  int from_, to_;
  size_t length_;
  std::vector<char> bytes_;
  int64_t tail_records_ = 0;  // kept one after the other at the buffer's end
  int64_t run_first_ = 0;     // a run for the kernel after the buffer's bytes
  int64_t run_records_ = 0;
};

}  // namespace

void CopyRecords(RecordFiles& files, int from, int to, int record_length,
                 int64_t count, bool (*drop)(const char* record)) {
  if (drop == nullptr) {
    // Nothing to look at: the kernel copies it all.
    files.AppendRecordsOf(to, from, 1, count);
    return;
  }
  const size_t length = static_cast<size_t>(record_length);
  KeptRecords kept(files, from, to, length);
  ReadBuffer chunk(kReadRecords * length);
  for (int64_t first = 1; first <= count; first += kReadRecords) {
    const int64_t records = std::min(kReadRecords, count - first + 1);
    const std::span<char> read(chunk.data(), records * length);
    files.ReadRecords(from, first, read);
    for (int64_t i = 0; i < records; ++i) {
      const char* record = read.data() + i * length;
      if (drop(record)) {
        kept.Drop();
      } else {
        kept.Keep(record, first + i);
      }
    }
  }
  kept.Finish();
}

}  // namespace quillbox
