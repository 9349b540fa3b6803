// Owns the writing of the sorted copy: the card file read a chunk at a
// time, where each card goes, and the slice writer that gathers the cards
// into the work file in that order while the caller shows the progress.
//
// Threads, and what each does to the record files:
//  - Before the writer, the sort's key pass reads the card file the same
//    way: through CardRecords (a mapping, or ReadRecords) from all of
//    InParallel's threads at once, and nothing else.
//  - The writer runs a gatherer and an appender besides the caller. Each
//    pass over the card file (Gather) is spread by InParallel over the
//    gatherer and up to seven helpers, which all read the card file through
//    CardRecords at once. Nothing writes the card file while the writer runs.
//  - The appender alone calls AppendRecords on the work file, at the same
//    time as the next pass reads the card file. Slice s is gathered into
//    buffer s % 2, which is gathered into again only once it is appended.
//  - Meanwhile the caller reads the card file (ReadRecords, into a buffer
//    of its own) for the headings it shows, and touches nothing else.
//  - AwaitComplete, on the caller, stops and joins the writer's threads; so
//    does the destructor, before the caller may touch the files again.
//  - Where the gatherer or the appender cannot be started, or the program
//    may use one processor only, there is neither: the caller gathers
//    (spread by InParallel where it can) and appends in turn.
// The contract of RecordFiles that this rests on is in record_file.h.
#ifndef QUILLBOX_COMMANDS_SLICE_WRITER_H_
#define QUILLBOX_COMMANDS_SLICE_WRITER_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "commands/parallel.h"
#include "files/record_file.h"
#include "files/record_view.h"
#include "store/card_store.h"

namespace quillbox {

// Records per read: large enough that a read is cheap per card, small
// enough to stay in the cache while its records are copied out.
inline constexpr int64_t kChunkRecords = 4096;
inline constexpr size_t kChunkBytes = kChunkRecords * kRecordLength;

inline int64_t Chunks(int64_t records) {
  return (records + kChunkRecords - 1) / kChunkRecords;
}

// The card file's whole records for the passes over it: read in place
// where the file can be mapped, else a chunk at a time into the reader's
// scratch. Any of the passes' threads may read it at once.
class CardRecords {
 public:
  CardRecords(RecordFiles& files, int64_t count);
  bool in_place() const { return view_ != nullptr; }
  // Records `first` (from 0) to `first` + `count` - 1.
  std::span<const char> Chunk(int64_t first, int64_t count,
                              std::span<char> scratch) const;
  // Record `record` (from 0), when in_place().
  const char* InPlace(int64_t record) const {
    return view_->data() + record * kRecordLength;
  }
  // Ends with the refusal of a changed card file once another program has
  // cut it under the mapping, for what was read since reads as zeros.
  void RequireUncut() const;

 private:
  RecordFiles& files_;
  std::unique_ptr<RecordView> view_;
};

// Where each card goes: its output number (from 0) by record (from 0), the
// record by output number, and for each chunk of the card file the lowest
// and highest output number in it, so that a pass can skip the chunks it
// takes nothing from.
struct Placement {
  std::vector<uint32_t> output;
  std::vector<uint32_t> record;
  std::vector<uint32_t> chunk_low, chunk_high;
  // In order, the output numbers of the cards whose headings do not write
  // in place on the console (Console::WritesInPlace).
  std::vector<uint32_t> out_of_place;
};

// Writes the work file from threads of its own while the caller shows the
// progress lines; on the caller's thread where no other can be started or
// there is one processor to run on. While it runs, the files belong to it.
class SliceWriter {
 public:
  // `arena` holds Bytes(count); `scratch` serves the passes over the card
  // file. Both, like `files`, `records` and `placement`, must outlive the
  // writer.
  // `slice_records`, where given, makes the slices smaller than memory
  // allows, and so more of them.
  SliceWriter(RecordFiles& files, const CardRecords& records,
              const Placement& placement, int64_t count, std::byte* arena,
              Scratch& scratch, int64_t slice_records = 0);
  ~SliceWriter();
  SliceWriter(const SliceWriter&) = delete;
  SliceWriter& operator=(const SliceWriter&) = delete;

  static size_t Bytes(int64_t count);

  // Where the threads do not run, the slices are written one by one as
  // they are awaited, on this thread.
  void Start();

  // Waits until more than `written` records are in the work file and then,
  // unless all of them are, until `not_before`. Gives how many are there.
  // Rethrows the failure that stopped the writing before any more.
  int64_t AwaitWritten(int64_t written,
                       std::chrono::steady_clock::time_point not_before);

  // Waits until every card is appended to the work file. The files stay
  // open: the work file's sync and close are the replacement's, which keeps
  // the old card file open so that its freeing can be left to another
  // process.
  void AwaitComplete();

 private:
  static int64_t SliceRecords(int64_t count, int64_t slices);
  static size_t BufferBytes(int64_t count);

  int64_t slices() const {
    return (count_ + slice_records_ - 1) / slice_records_;
  }
  int64_t first(int64_t slice) const { return slice * slice_records_; }
  int64_t size(int64_t slice) const {
    return std::min(slice_records_, count_ - first(slice));
  }

  void StopThreads();
  void Guarded(const std::function<void()>& work);
  // Waits until `ready` holds; false when the writing is to stop.
  bool Await(const std::function<bool()>& ready);
  void Advance(int64_t& counter, int64_t value);
  void GatherAll();
  void AppendAll();
  // Appends slice `slice` a piece at a time, counting each in `appended_`.
  void Append(int64_t slice);
  // One pass over the card file, taking the records of one slice.
  void Gather(int64_t slice, char* buffer);
  // Part `piece` of a slice, kChunkRecords cards, read in place.
  void GatherInOrder(int64_t slice, char* buffer, int64_t piece);
  void GatherChunk(int64_t slice, char* buffer, int64_t chunk,
                   std::span<char> scratch);

  RecordFiles& files_;
  const CardRecords& records_;
  Scratch& scratch_;
  const Placement& placement_;
  const int64_t count_;
  const bool one_thread_;
  const int64_t slice_records_;
  char* buffers_[2];

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t gathered_ = 0;  // slices in a buffer
  int64_t appended_ = 0;  // records in the work file
  bool stopping_ = false;
  bool on_caller_ = false;  // no threads: AwaitWritten writes each slice
  std::exception_ptr failure_;
  std::thread gatherer_, appender_;
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_SLICE_WRITER_H_
