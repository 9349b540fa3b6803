// Pack: copies the cards not marked "X" into the pack file and renames it
// over the card file. One thread reads the card file and finds the kept
// cards while another writes them, where the program may use two
// processors; the reader only calls ReadRecords on the card file, the
// writer only AppendRecords and CopyRecords on the pack file, as
// record_file.h allows.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/file_commands.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "platform/cpus.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

// Read in small pieces, which stay in the processor's cache, and write in
// big ones, which go straight to the file; both keep memory flat however
// long the file is.
constexpr int64_t kReadRecords = 256;
constexpr size_t kWriteBytes = size_t{2} << 20;
// A run of kept cards this long is copied by the kernel; a shorter one costs
// less through the buffer than a call of its own.
constexpr int64_t kKernelRunRecords = 256;

// The next part of the pack file: records through the buffer, then a run of
// the card file's records for the kernel.
struct Piece {
  std::vector<char> bytes;
  int64_t run_first = 0;  // record number, when run_records > 0
  int64_t run_records = 0;
};

void WritePiece(RecordFiles& files, const Piece& piece) {
  files.AppendRecords(kWorkFile, piece.bytes);
  if (piece.run_records > 0) {
    files.CopyRecords(kCardFile, piece.run_first, piece.run_records, kWorkFile);
  }
}

// The pieces from the reader to the writer, one waiting at most, and their
// buffers back for reuse.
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
  // The next piece; nothing once the reader is done, or failed (rethrown).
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
    failure_ = failure;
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

// The kept cards in file order, as pieces: short runs gathered into big
// writes, long runs handed to the kernel.
class KeptCards {
 public:
  // `emit` takes each piece; false when no more are wanted.
  KeptCards(std::function<bool(Piece&&)> emit,
            std::function<std::vector<char>()> spare)
      : emit_(std::move(emit)), spare_(std::move(spare)) {
    Renew();
  }

  bool Keep(const char* record, int64_t n) {
    if (piece_.run_records > 0) {
      ++piece_.run_records;
      return true;
    }
    std::vector<char>& bytes = piece_.bytes;
    bytes.insert(bytes.end(), record, record + kRecordLength);
    if (++tail_records_ == kKernelRunRecords) {
      // Long enough: what the buffer holds of it is copied again by the
      // kernel, with the rest of the run.
      bytes.resize(bytes.size() - tail_records_ * kRecordLength);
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

  std::function<bool(Piece&&)> emit_;
  std::function<std::vector<char>()> spare_;
  Piece piece_;
  int64_t tail_records_ = 0;  // kept one after the other at the buffer's end
};

// Reads the card file and hands on its kept cards; false when the writer
// wanted no more.
bool FindKeptCards(RecordFiles& files, int64_t whole_records, KeptCards& kept) {
  std::vector<char> chunk(kReadRecords * kRecordLength);
  for (int64_t first = 1; first <= whole_records; first += kReadRecords) {
    const int64_t count = std::min(kReadRecords, whole_records - first + 1);
    files.ReadRecords(kCardFile, first,
                      std::span<char>(chunk.data(), count * kRecordLength));
    for (int64_t i = 0; i < count; ++i) {
      const char* record = chunk.data() + i * kRecordLength;
      bool wanted = record[kMarkOffset] == 'X' ? kept.Drop()
                                               : kept.Keep(record, first + i);
      if (!wanted) return false;
    }
  }
  return kept.Finish();
}

// Reads on a thread of its own while this one writes; false where that
// thread cannot be started, before anything is done.
bool CopyWithReader(RecordFiles& files, int64_t whole_records) {
  PieceQueue queue;
  std::thread reader;
  try {
    reader = std::thread([&] {
      std::exception_ptr failure;
      try {
        KeptCards kept(
            [&](Piece&& piece) { return queue.Push(std::move(piece)); },
            [&] { return queue.Spare(); });
        FindKeptCards(files, whole_records, kept);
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
      WritePiece(files, *piece);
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

After PackCards(Console& /*console*/, CardStore& store) {
  RecordFiles& files = store.files();
  // A short record at the end is no card and is left behind.
  const int64_t whole_records = CardsToCopy(files);
  WorkFile pack_file(files, kCardFile, kWorkFile, kRecordLength, kPackFilePath);

  // On one processor, or without a second thread, this one reads and
  // writes in turn.
  if (UsableCpus() == 1 || !CopyWithReader(files, whole_records)) {
    std::vector<char> spare;
    KeptCards kept(
        [&](Piece&& piece) {
          WritePiece(files, piece);
          spare = std::move(piece.bytes);
          spare.clear();
          return true;
        },
        [&] { return std::move(spare); });
    FindKeptCards(files, whole_records, kept);
  }

  // Flushed and synced before the rename, which replaces the card file in one
  // step: a whole card file exists at every moment, so no delete comes first.
  pack_file.ReplaceOriginal();
  return After::BrowsingStart();
}

}  // namespace quillbox
