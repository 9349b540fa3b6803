// Sort: the card file rewritten in the order of its upper-cased headings.
// The keys are read in one pass and sorted as record numbers; the records
// are then gathered into the work file in key order, a slice of the output
// at a time, while the progress lines go to the screen. The work file, once
// complete and synced, is renamed over the card file.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/file_commands.h"
#include "commands/work_file.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/letter_case.h"
#include "platform/record_file.h"
#include "platform/system.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

constexpr std::string_view kWorkFilePath = "\\Tessary\\Quillbox.wrk";

// Records per read: large enough that a read is cheap per card, small
// enough to stay in the cache while its records are copied out.
constexpr int64_t kChunkRecords = 4096;
constexpr size_t kChunkBytes = kChunkRecords * kRecordLength;
// The output is gathered in this many slices, each from one pass over the
// card file, two slices held at once.
constexpr int64_t kSlices = 8;
constexpr int kMaxThreads = 8;

int64_t Chunks(int64_t records) {
  return (records + kChunkRecords - 1) / kChunkRecords;
}

// One buffer per thread that InParallel may run, allocated before anything
// is written, so that a lack of memory shows before the work file exists.
using Scratch = std::vector<std::vector<char>>;

Scratch MakeScratch(int64_t parts, size_t bytes) {
  int64_t threads = std::min<int64_t>(
      std::max<int64_t>(parts, 1),
      std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, kMaxThreads));
  return Scratch(threads, std::vector<char>(bytes));
}

// Runs work(part, scratch) for every part in [0, parts) on up to one thread
// per scratch buffer, each with a buffer of its own, on fewer when no more
// can be started; rethrows the first failure once all have stopped.
void InParallel(int64_t parts, Scratch& scratch,
                const std::function<void(int64_t, std::span<char>)>& work) {
  std::atomic<int64_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto run = [&](std::vector<char>& buffer) {
    try {
      for (int64_t part; (part = next++) < parts;) work(part, buffer);
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      next = parts;
    }
  };
  int64_t wanted = std::min<int64_t>(parts, scratch.size());
  std::vector<std::thread> helpers;
  for (int64_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(run, std::ref(scratch[i]));
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  run(scratch[0]);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Reads whole records `first` (from 0) onward into `out`.
std::span<char> ReadChunk(RecordFiles& files, int64_t first, int64_t count,
                          std::span<char> out) {
  std::span<char> records = out.first(count * kRecordLength);
  files.ReadRecords(kCardFile, first + 1, records);
  return records;
}

struct Entry {
  uint64_t word;    // key bytes at the depth being sorted
  uint32_t record;  // from 0
};

// The upper-cased headings of all whole cards, 50 bytes each, one after
// the other, and 8 bytes more so that a word can be read past the last.
class SortKeys {
 public:
  SortKeys(uint8_t* bytes, int64_t count) : bytes_(bytes), count_(count) {
    std::memset(bytes_ + count * kHeadingWidth, 0, 8);
  }
  static size_t Bytes(int64_t count) { return count * kHeadingWidth + 8; }

  void Read(RecordFiles& files, Scratch& scratch) {
    InParallel(Chunks(count_), scratch,
               [&](int64_t chunk, std::span<char> scratch) {
                 ReadChunkKeys(files, chunk, scratch);
               });
  }

  // Bytes `offset` to `offset` + 7 of the key of `record` as one number
  // that orders as the bytes do; bytes past the key count as 0.
  uint64_t Word(uint32_t record, int offset) const {
    const uint8_t* p = Key(record) + offset;
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    int past = offset + 8 - kHeadingWidth;
    if (past > 0) word &= ~uint64_t{0} << (8 * past);
    return word;
  }

  // True when every key of `entries` equals the first from `offset` on.
  bool AllEqual(std::span<const Entry> entries, int offset) const {
    const uint8_t* first = Key(entries[0].record) + offset;
    for (const Entry& e : entries.subspan(1)) {
      if (std::memcmp(Key(e.record) + offset, first, kHeadingWidth - offset)) {
        return false;
      }
    }
    return true;
  }

 private:
  uint8_t* Key(int64_t record) const { return bytes_ + record * kHeadingWidth; }

  void ReadChunkKeys(RecordFiles& files, int64_t chunk,
                     std::span<char> scratch) {
    int64_t first = chunk * kChunkRecords;
    int64_t count = std::min(kChunkRecords, count_ - first);
    std::span<char> records = ReadChunk(files, first, count, scratch);
    for (int64_t i = 0; i < count; ++i) {
      // A block of fixed size upper-cases in a few vector steps.
      uint8_t block[64];
      std::memcpy(block, &records[i * kRecordLength + kHeadingOffset], 64);
      for (uint8_t& c : block) c = AsciiUpper(c);
      std::memcpy(Key(first + i), block, kHeadingWidth);
    }
  }

  uint8_t* bytes_;
  int64_t count_;
};

// Sorts entries in file order whose keys agree before `offset`: by the word
// at `offset`, then word by word within each run of equals. The record
// number decides last, so equal keys keep their file order.
void SortRun(std::span<Entry> entries, const SortKeys& keys, int offset) {
  if (entries.size() < 2 || keys.AllEqual(entries, offset)) return;
  for (Entry& e : entries) e.word = keys.Word(e.record, offset);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.word != b.word ? a.word < b.word : a.record < b.record;
  });
  if (offset + 8 >= kHeadingWidth) return;
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].word == entries[begin].word) {
      ++end;
    }
    SortRun(entries.subspan(begin, end - begin), keys, offset + 8);
    begin = end;
  }
}

// The records from 0 in key order: a stable counting sort on the first two
// key bytes, then each of those groups sorted on its own.
void SortEntries(std::span<Entry> entries, std::span<Entry> spare,
                 const SortKeys& keys) {
  constexpr int kGroups = 1 << 16;
  std::vector<uint32_t> starts(kGroups + 1, 0);
  for (size_t i = 0; i < spare.size(); ++i) {
    spare[i] =
        Entry{keys.Word(static_cast<uint32_t>(i), 0), static_cast<uint32_t>(i)};
    ++starts[(spare[i].word >> 48) + 1];
  }
  for (int g = 0; g < kGroups; ++g) starts[g + 1] += starts[g];
  std::vector<uint32_t> fill(starts.begin(), starts.end() - 1);
  for (const Entry& e : spare) entries[fill[e.word >> 48]++] = e;
  std::vector<uint32_t> busy;
  for (int g = 0; g < kGroups; ++g) {
    if (starts[g + 1] - starts[g] > 1) busy.push_back(g);
  }
  Scratch none = MakeScratch(static_cast<int64_t>(busy.size()), 0);
  InParallel(
      static_cast<int64_t>(busy.size()), none, [&](int64_t i, std::span<char>) {
        uint32_t g = busy[i];
        SortRun(entries.subspan(starts[g], starts[g + 1] - starts[g]), keys, 0);
      });
}

// Where each card goes: its output number (from 0) by record (from 0), and
// for each chunk of the card file the lowest and highest output number in
// it, so that a pass can skip the chunks it takes nothing from.
struct Placement {
  std::vector<uint32_t> output;
  std::vector<uint32_t> chunk_low, chunk_high;
};

// What PlaceCards needs of its arena: two arrays of entries and the keys.
size_t SortBytes(int64_t count) {
  return 2 * count * sizeof(Entry) + SortKeys::Bytes(count);
}

Placement PlaceCards(RecordFiles& files, int64_t count, std::byte* arena,
                     Scratch& scratch) {
  auto* entries = reinterpret_cast<Entry*>(arena);
  SortKeys keys(reinterpret_cast<uint8_t*>(entries + 2 * count), count);
  keys.Read(files, scratch);
  SortEntries(std::span(entries, count), std::span(entries + count, count),
              keys);

  Placement placement;
  placement.output.resize(count);
  for (int64_t i = 0; i < count; ++i) {
    placement.output[entries[i].record] = static_cast<uint32_t>(i);
  }
  placement.chunk_low.assign(Chunks(count), UINT32_MAX);
  placement.chunk_high.assign(Chunks(count), 0);
  for (int64_t i = 0; i < count; ++i) {
    uint32_t out = placement.output[i];
    uint32_t& low = placement.chunk_low[i / kChunkRecords];
    uint32_t& high = placement.chunk_high[i / kChunkRecords];
    low = std::min(low, out);
    high = std::max(high, out);
  }
  return placement;
}

// Writes the work file from threads of its own while the caller shows the
// progress lines; on the caller's thread where no other can be started. Slice s
// is gathered into buffer s % 2 and appended; a buffer is gathered into again
// once its slice is appended. The headings are kept apart in output order, so
// that showing them never holds up the writing. While it runs, the files belong
// to it; it closes them when all is written.
class SliceWriter {
 public:
  SliceWriter(RecordFiles& files, const Placement& placement, int64_t count,
              std::byte* arena, Scratch& scratch)
      : files_(files),
        scratch_(scratch),
        placement_(placement),
        count_(count),
        slice_records_(SliceRecords(count)) {
    buffers_[0] = reinterpret_cast<char*>(arena);
    buffers_[1] = buffers_[0] + BufferBytes(count);
    headings_ = buffers_[1] + BufferBytes(count);
  }
  static int64_t SliceRecords(int64_t count) {
    return std::max<int64_t>(1, (count + kSlices - 1) / kSlices);
  }
  static size_t Bytes(int64_t count) {
    return 2 * BufferBytes(count) + count * kHeadingWidth;
  }

  ~SliceWriter() { StopThreads(); }

  // Where the threads cannot be started, the slices are written one by one
  // as they are awaited, on this thread.
  void Start() {
    try {
      gatherer_ = std::thread([this] { Guarded([this] { GatherAll(); }); });
      appender_ = std::thread([this] { Guarded([this] { AppendAll(); }); });
    } catch (const std::system_error&) {
      StopThreads();
      std::lock_guard lock(mutex_);
      if (failure_) std::rethrow_exception(failure_);
      stopping_ = false;
      gathered_ = appended_;
      on_caller_ = true;
    }
  }

  int64_t slices() const {
    return (count_ + slice_records_ - 1) / slice_records_;
  }
  int64_t first(int64_t slice) const { return slice * slice_records_; }
  int64_t size(int64_t slice) const {
    return std::min(slice_records_, count_ - first(slice));
  }

  // The headings of a slice in output order, once its cards are in the
  // work file. Rethrows the failure that stopped the writing before them.
  const char* AwaitWritten(int64_t slice) {
    if (on_caller_) {
      Gather(slice, buffers_[slice % 2]);
      Append(slice);
      return headings_ + first(slice) * kHeadingWidth;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return appended_ > slice || failure_; });
    if (appended_ <= slice) std::rethrow_exception(failure_);
    return headings_ + first(slice) * kHeadingWidth;
  }

  // Waits until the work file is complete and closed.
  void AwaitClosed() {
    if (on_caller_) {
      files_.CloseAllFiles();
      return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static size_t BufferBytes(int64_t count) {
    return std::min(SliceRecords(count), count) * kRecordLength;
  }

  void StopThreads() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread* thread : {&gatherer_, &appender_}) {
      if (thread->joinable()) thread->join();
    }
  }

  void Append(int64_t slice) {
    files_.AppendRecords(
        kWorkFile, std::span(buffers_[slice % 2], size(slice) * kRecordLength));
  }

  void Guarded(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      changed_.notify_all();
    }
  }

  // Waits until `ready` holds; false when the writing is to stop.
  bool Await(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || failure_ || ready(); });
    return !stopping_ && !failure_;
  }

  void Advance(int64_t& counter, int64_t value) {
    {
      std::lock_guard lock(mutex_);
      counter = value;
    }
    changed_.notify_all();
  }

  void GatherAll() {
    for (int64_t slice = 0; slice < slices(); ++slice) {
      if (!Await([&] { return appended_ >= slice - 1; })) return;
      Gather(slice, buffers_[slice % 2]);
      Advance(gathered_, slice + 1);
    }
  }

  void AppendAll() {
    for (int64_t slice = 0; slice < slices(); ++slice) {
      if (!Await([&] { return gathered_ > slice; })) return;
      Append(slice);
      Advance(appended_, slice + 1);
    }
    files_.CloseAllFiles();
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // One pass over the card file, taking the records of one slice.
  void Gather(int64_t slice, char* buffer) {
    InParallel(Chunks(count_), scratch_,
               [&](int64_t chunk, std::span<char> scratch) {
                 GatherChunk(slice, buffer, chunk, scratch);
               });
  }

  void GatherChunk(int64_t slice, char* buffer, int64_t chunk,
                   std::span<char> scratch) {
    const int64_t low = first(slice);
    const int64_t high = low + size(slice) - 1;
    if (placement_.chunk_high[chunk] < low ||
        placement_.chunk_low[chunk] > high) {
      return;
    }
    int64_t first = chunk * kChunkRecords;
    int64_t count = std::min(kChunkRecords, count_ - first);
    std::span<char> records = ReadChunk(files_, first, count, scratch);
    for (int64_t i = 0; i < count; ++i) {
      int64_t out = placement_.output[first + i];
      if (out < low || out > high) continue;
      const char* record = &records[i * kRecordLength];
      std::memcpy(buffer + (out - low) * kRecordLength, record, kRecordLength);
      std::memcpy(headings_ + out * kHeadingWidth, record + kHeadingOffset,
                  kHeadingWidth);
    }
  }

  RecordFiles& files_;
  Scratch& scratch_;
  const Placement& placement_;
  const int64_t count_;
  const int64_t slice_records_;
  char* buffers_[2];
  char* headings_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t gathered_ = 0;  // slices in a buffer
  int64_t appended_ = 0;  // slices in the work file
  bool closed_ = false;
  bool stopping_ = false;
  bool on_caller_ = false;  // no threads: AwaitWritten writes each slice
  std::exception_ptr failure_;
  std::thread gatherer_, appender_;
};

}  // namespace

void SortCards(Console& console, CardStore& store) {
  RecordFiles& files = store.files();
  console.ClearScreen();
  console.WriteLine("Indexing...");
  // Only whole records take part; a partial last one is dropped.
  const int64_t count = CardsToCopy(files);
  // One block serves the sort and then the slices, so that its pages are
  // only faulted in once. All the memory is taken before the work file is
  // made.
  std::unique_ptr<std::byte[]> arena;
  Scratch scratch;
  std::optional<Placement> placement;
  try {
    arena = std::make_unique_for_overwrite<std::byte[]>(
        std::max(SortBytes(count), SliceWriter::Bytes(count)));
    scratch = MakeScratch(Chunks(count),
                          std::min<size_t>(kChunkBytes, count * kRecordLength));
    placement.emplace(PlaceCards(files, count, arena.get(), scratch));
  } catch (const std::bad_alloc&) {
    throw FatalError(ErrorCode::kOutOfMemory, Operation::kSort);
  }

  console.WriteLine("Opening New Quillboxes...  ");
  WorkFile work_file(files, kWorkFilePath);
  console.WriteLine("Writing...");
  {
    SliceWriter writer(files, *placement, count, arena.get(), scratch);
    writer.Start();
    for (int64_t slice = 0; slice < writer.slices(); ++slice) {
      const char* headings = writer.AwaitWritten(slice);
      for (int64_t i = 0; i < writer.size(slice); ++i) {
        console.WriteFormatted(
            "#### ", {static_cast<double>(writer.first(slice) + i + 1)},
            LineEnd::kNo);
        console.WriteLine(
            std::string_view(headings + i * kHeadingWidth, kHeadingWidth));
      }
    }
    writer.AwaitClosed();
  }
  work_file.ReplaceCardFile();
  EndProgram(console, files);
}

}  // namespace quillbox
