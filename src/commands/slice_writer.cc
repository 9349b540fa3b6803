// The slice writer: two buffers, a gatherer that fills them a pass at a
// time and an appender that empties them into the work file, handing over
// under one mutex.
#include "commands/slice_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "files/errors.h"

namespace quillbox {
namespace {

// The output is gathered in this many slices, two held at once: as few as
// fit in the memory that the keys and their sorting took before them (50 +
// 8 and 2 x 16 bytes a card, against 2 x 256 / 6), so that the buffers
// reuse pages already faulted in. Read through buffers, each slice is one
// pass over the card file. On one thread one slice fills both buffers.
constexpr int64_t kSlices = 6;
// An appended slice counts as written a piece at a time, so that the
// progress moves on while a slice goes out.
constexpr int64_t kAppendRecords = 16384;
// How far ahead of the copy the in-place gather asks for a card's bytes.
constexpr int64_t kReadAhead = 8;

}  // namespace

CardRecords::CardRecords(RecordFiles& files, int64_t count)
    : files_(files), view_(files.ViewRecords(kCardFile, count)) {}

std::span<const char> CardRecords::Chunk(int64_t first, int64_t count,
                                         std::span<char> scratch) const {
  if (view_) {
    return std::span(view_->data() + first * kRecordLength,
                     count * kRecordLength);
  }
  std::span<char> records = scratch.first(count * kRecordLength);
  files_.ReadRecords(kCardFile, first + 1, records);
  return records;
}

void CardRecords::RequireUncut() const {
  if (view_ && view_->cut()) {
    files_.RequireUnchanged(kCardFile, Operation::kSort, "it was not sorted");
    // Cut and grown back meanwhile: still not the file that was read.
    Fail(Operation::kSort, ErrorCode::kPathFileAccessError, 0,
         files_.Entry(kCardFile).full(),
         "truncated by another program; it was not sorted");
  }
}

SliceWriter::SliceWriter(RecordFiles& files, const CardRecords& records,
                         const Placement& placement, int64_t count,
                         std::byte* arena, Scratch& scratch,
                         int64_t slice_records)
    : files_(files),
      records_(records),
      scratch_(scratch),
      placement_(placement),
      count_(count),
      // One thread has nothing to overlap: both buffers make one, and the
      // passes are fewer.
      one_thread_(scratch.size() == 1),
      slice_records_(std::min(slice_records > 0 ? slice_records : INT64_MAX,
                              one_thread_ ? SliceRecords(count, kSlices / 2 + 1)
                                          : SliceRecords(count, kSlices))) {
  buffers_[0] = reinterpret_cast<char*>(arena);
  buffers_[1] = one_thread_ ? buffers_[0] : buffers_[0] + BufferBytes(count);
}

SliceWriter::~SliceWriter() { StopThreads(); }

int64_t SliceWriter::SliceRecords(int64_t count, int64_t slices) {
  return std::max<int64_t>(1, (count + slices - 1) / slices);
}

size_t SliceWriter::Bytes(int64_t count) { return 2 * BufferBytes(count); }

size_t SliceWriter::BufferBytes(int64_t count) {
  return std::min(SliceRecords(count, kSlices), count) * kRecordLength;
}

void SliceWriter::Start() {
  // One processor runs one thread: the caller's.
  if (!one_thread_) {
    try {
      gatherer_ = std::thread([this] { Guarded([this] { GatherAll(); }); });
      appender_ = std::thread([this] { Guarded([this] { AppendAll(); }); });
      return;
    } catch (const std::system_error&) {
      StopThreads();
    }
  }
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  stopping_ = false;
  gathered_ = appended_ / slice_records_;
  on_caller_ = true;
}

int64_t SliceWriter::AwaitWritten(
    int64_t written, std::chrono::steady_clock::time_point not_before) {
  if (on_caller_) {
    if (appended_ <= written && !failure_) {
      int64_t slice = appended_ / slice_records_;
      Guarded([&] {
        Gather(slice, buffers_[slice % 2]);
        Append(slice);
      });
    }
    // The pieces appended before a failure are shown before it is.
    if (appended_ > written) return appended_;
    std::rethrow_exception(failure_);
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return appended_ > written || failure_; });
  if (appended_ <= written) std::rethrow_exception(failure_);
  changed_.wait_until(lock, not_before,
                      [&] { return appended_ == count_ || failure_; });
  return appended_;
}

void SliceWriter::AwaitComplete() {
  if (!on_caller_) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return appended_ == count_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }
  StopThreads();
}

void SliceWriter::StopThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread* thread : {&gatherer_, &appender_}) {
    if (thread->joinable()) thread->join();
  }
}

void SliceWriter::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    changed_.notify_all();
  }
}

bool SliceWriter::Await(const std::function<bool()>& ready) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopping_ || failure_ || ready(); });
  return !stopping_ && !failure_;
}

void SliceWriter::Advance(int64_t& counter, int64_t value) {
  {
    std::lock_guard lock(mutex_);
    counter = value;
  }
  changed_.notify_all();
}

void SliceWriter::GatherAll() {
  for (int64_t slice = 0; slice < slices(); ++slice) {
    // The buffer is free once the slice before the last is all written.
    if (!Await([&] { return appended_ >= first(slice - 1); })) return;
    Gather(slice, buffers_[slice % 2]);
    Advance(gathered_, slice + 1);
  }
}

void SliceWriter::AppendAll() {
  for (int64_t slice = 0; slice < slices(); ++slice) {
    if (!Await([&] { return gathered_ > slice; })) return;
    Append(slice);
  }
}

void SliceWriter::Append(int64_t slice) {
  const char* buffer = buffers_[slice % 2];
  for (int64_t done = 0; done < size(slice); done += kAppendRecords) {
    int64_t records = std::min(kAppendRecords, size(slice) - done);
    files_.AppendRecords(kWorkFile, std::span(buffer + done * kRecordLength,
                                              records * kRecordLength));
    Advance(appended_, first(slice) + done + records);
  }
}

void SliceWriter::Gather(int64_t slice, char* buffer) {
  if (records_.in_place()) {
    // Each card straight from the file in output order: one copy, and no
    // pass over the records the slice does not take.
    InParallel(Chunks(size(slice)), scratch_,
               [&](int64_t piece, std::span<char>) {
                 GatherInOrder(slice, buffer, piece);
               });
  } else {
    InParallel(Chunks(count_), scratch_,
               [&](int64_t chunk, std::span<char> scratch) {
                 GatherChunk(slice, buffer, chunk, scratch);
               });
  }
  records_.RequireUncut();
}

void SliceWriter::GatherInOrder(int64_t slice, char* buffer, int64_t piece) {
  const int64_t from = piece * kChunkRecords;
  const int64_t to = std::min(from + kChunkRecords, size(slice));
  const uint32_t* record = placement_.record.data() + first(slice);
  for (int64_t i = from; i < to; ++i) {
    // The reads jump about the file: ask for the next ones early.
    if (i + kReadAhead < to) {
      __builtin_prefetch(records_.InPlace(record[i + kReadAhead]));
    }
    std::memcpy(buffer + i * kRecordLength, records_.InPlace(record[i]),
                kRecordLength);
  }
}

void SliceWriter::GatherChunk(int64_t slice, char* buffer, int64_t chunk,
                              std::span<char> scratch) {
  const int64_t low = first(slice);
  const int64_t high = low + size(slice) - 1;
  if (placement_.chunk_high[chunk] < low ||
      placement_.chunk_low[chunk] > high) {
    return;
  }
  int64_t first = chunk * kChunkRecords;
  int64_t count = std::min(kChunkRecords, count_ - first);
  std::span<const char> records = records_.Chunk(first, count, scratch);
  for (int64_t i = 0; i < count; ++i) {
    int64_t out = placement_.output[first + i];
    if (out < low || out > high) continue;
    std::memcpy(buffer + (out - low) * kRecordLength,
                &records[i * kRecordLength], kRecordLength);
  }
}

}  // namespace quillbox
