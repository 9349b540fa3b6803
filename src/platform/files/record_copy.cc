// The copy of records from one file to another: pieces of kept records
// handed from the reader to the writer, one waiting at most.
#include "files/record_copy.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillbox {
namespace {

constexpr int64_t kReadRecords = 256;
constexpr size_t kWriteBytes = size_t{2} << 20;
// A run of kept records this long is copied by the kernel; a shorter one
// costs less through the buffer than a call of its own.
constexpr int64_t kKernelRunRecords = 256;

// The next part of the copy: records through the buffer, then a run of the
// source's records for the kernel.
struct Piece {
  std::vector<char> bytes;
  int64_t run_first = 0;  // record number, when run_records > 0
  int64_t run_records = 0;
};

struct Copy {
  RecordFiles& files;
  int from, to;
  size_t length;
  int64_t count;
  bool (*drop)(const char*);

  void Write(const Piece& piece) const {
    files.AppendRecords(to, piece.bytes);
    if (piece.run_records > 0) {
      files.AppendRecordsOf(to, from, piece.run_first, piece.run_records);
    }
  }
};

// The pieces from the reader to the writer, and their buffers back for
// reuse.
class PieceQueue {
 public:
  // False once the writer has stopped: the reader stops too.
  bool Push(Piece&& piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_ || stopped_; });
    if (stopped_) return false;
    waiting_ = std::move(piece);
    changed_.notify_all();
    return true;
  }
  // The next piece; nothing once the reader is done. Rethrows its failure.
  std::optional<Piece> Pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ || done_; });
    if (!waiting_ && failure_) std::rethrow_exception(failure_);
    std::optional<Piece> piece = std::move(waiting_);
    waiting_.reset();
    changed_.notify_all();
    return piece;
  }
  void Finish(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    done_ = true;
    failure_ = std::move(failure);
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  void Recycle(std::vector<char>&& bytes) {
    std::lock_guard lock(mutex_);
    bytes.clear();
    spare_.push_back(std::move(bytes));
  }
  std::vector<char> Spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<char> bytes = std::move(spare_.back());
    spare_.pop_back();
    return bytes;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Piece> waiting_;
  std::vector<std::vector<char>> spare_;
  bool done_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

// The kept records in file order, as pieces: short runs gathered into big
// writes, long runs handed to the kernel.
class KeptRecords {
 public:
  // `emit` takes each piece, false when no more are wanted; `spare` gives a
  // buffer to reuse, or an empty one.
  KeptRecords(size_t length, std::function<bool(Piece&&)> emit,
              std::function<std::vector<char>()> spare)
      : length_(length), emit_(std::move(emit)), spare_(std::move(spare)) {
    Renew();
  }

  bool Keep(const char* record, int64_t n) {
    if (piece_.run_records > 0) {
      ++piece_.run_records;
      return true;
    }
    std::vector<char>& bytes = piece_.bytes;
    bytes.insert(bytes.end(), record, record + length_);
    if (++tail_records_ == kKernelRunRecords) {
      // Long enough: what the buffer holds of it is copied again by the
      // kernel, with the rest of the run.
      bytes.resize(bytes.size() - tail_records_ * length_);
      piece_.run_first = n - tail_records_ + 1;
      piece_.run_records = tail_records_;
      tail_records_ = 0;
    } else if (bytes.size() >= kWriteBytes) {
      return Emit();
    }
    return true;
  }

  bool Drop() {
    tail_records_ = 0;
    return piece_.run_records == 0 || Emit();
  }

  bool Finish() { return Emit(); }

 private:
  bool Emit() {
    bool wanted = emit_(std::move(piece_));
    Renew();
    return wanted;
  }
  void Renew() {
    piece_ = Piece{spare_()};
    piece_.bytes.reserve(kWriteBytes);
    tail_records_ = 0;
  }

  size_t length_;
  std::function<bool(Piece&&)> emit_;
  std::function<std::vector<char>()> spare_;
  Piece piece_;
  int64_t tail_records_ = 0;  // kept one after the other at the buffer's end
};

// Reads the source and hands on its kept records.
void FindKept(const Copy& copy, KeptRecords& kept) {
  std::vector<char> chunk(kReadRecords * copy.length);
  for (int64_t first = 1; first <= copy.count; first += kReadRecords) {
    const int64_t records = std::min(kReadRecords, copy.count - first + 1);
    const std::span<char> read(chunk.data(), records * copy.length);
    copy.files.ReadRecords(copy.from, first, read);
    for (int64_t i = 0; i < records; ++i) {
      const char* record = read.data() + i * copy.length;
      if (!(copy.drop(record) ? kept.Drop() : kept.Keep(record, first + i))) {
        return;
      }
    }
  }
  kept.Finish();
}

void CopyOnOneThread(const Copy& copy) {
  std::vector<char> spare;
  KeptRecords kept(
      copy.length,
      [&](Piece&& piece) {
        copy.Write(piece);
        spare = std::move(piece.bytes);
        spare.clear();
        return true;
      },
      [&] { return std::move(spare); });
  FindKept(copy, kept);
}

// False where the reader's thread cannot be started, before anything is
// done.
bool CopyOnTwoThreads(const Copy& copy) {
  PieceQueue queue;
  std::thread reader;
  try {
    reader = std::thread([&] {
      std::exception_ptr failure;
      try {
        KeptRecords kept(
            copy.length,
            [&](Piece&& piece) { return queue.Push(std::move(piece)); },
            [&] { return queue.Spare(); });
        FindKept(copy, kept);
      } catch (...) {
        failure = std::current_exception();
      }
      queue.Finish(failure);
    });
  } catch (const std::system_error&) {
    return false;
  }
  try {
    while (std::optional<Piece> piece = queue.Pop()) {
      copy.Write(*piece);
      queue.Recycle(std::move(piece->bytes));
    }
  } catch (...) {
    queue.Stop();
    reader.join();
    throw;
  }
  reader.join();
  return true;
}

}  // namespace

void CopyRecords(RecordFiles& files, int from, int to, int record_length,
                 int64_t count, bool (*drop)(const char* record),
                 CopyThreads threads) {
  if (drop == nullptr) {
    // Nothing to look at: the kernel copies it all.
    files.AppendRecordsOf(to, from, 1, count);
    return;
  }
  const Copy copy{files, from, to, static_cast<size_t>(record_length),
                  count, drop};
  if (threads == CopyThreads::kOne || !CopyOnTwoThreads(copy)) {
    CopyOnOneThread(copy);
  }
}

}  // namespace quillbox
