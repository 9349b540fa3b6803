// Sort: the card file rewritten in the order of its upper-cased headings.
// The keys are read in one pass and sorted as record numbers; the records
// are then gathered into the work file in key order, a slice of the output
// at a time, while the progress lines go to the screen. The work file, once
// complete and synced, is renamed over the card file. Which threads read and
// write which file is set out in slice_writer.h.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/file_commands.h"
#include "commands/parallel.h"
#include "commands/slice_writer.h"
#include "files/errors.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "platform/system.h"
#include "store/card_store.h"
#include "terminal/console.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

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

  // Also gives, chunk by chunk, the records whose headings do not write in
  // place.
  std::vector<std::vector<uint32_t>> Read(const CardRecords& records,
                                          Scratch& scratch) {
    std::vector<std::vector<uint32_t>> out_of_place(Chunks(count_));
    InParallel(Chunks(count_), scratch,
               [&](int64_t chunk, std::span<char> scratch) {
                 ReadChunkKeys(records, chunk, scratch, out_of_place[chunk]);
               });
    records.RequireUncut();
    return out_of_place;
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
      if (std::memcmp(Key(e.record) + offset, first, kHeadingWidth - offset) !=
          0) {
        return false;
      }
    }
    return true;
  }

 private:
  uint8_t* Key(int64_t record) const { return bytes_ + record * kHeadingWidth; }

  void ReadChunkKeys(const CardRecords& card_records, int64_t chunk,
                     std::span<char> scratch,
                     std::vector<uint32_t>& out_of_place) {
    int64_t first = chunk * kChunkRecords;
    int64_t count = std::min(kChunkRecords, count_ - first);
    std::span<const char> records = card_records.Chunk(first, count, scratch);
    for (int64_t i = 0; i < count; ++i) {
      // A block of fixed size upper-cases in a few vector steps.
      uint8_t block[64];
      const char* heading = &records[i * kRecordLength + kHeadingOffset];
      std::memcpy(block, heading, 64);
      uint8_t lowest = 255;
      for (uint8_t& c : block) {
        lowest = std::min(lowest, c);
        c = AsciiUpper(c);
      }
      std::memcpy(Key(first + i), block, kHeadingWidth);
      // Only a control code can keep a heading from writing in place; the
      // block's last bytes, past the heading, may be anything.
      if (lowest < 32 &&
          !Console::WritesInPlace(std::string_view(heading, kHeadingWidth))) {
        out_of_place.push_back(static_cast<uint32_t>(first + i));
      }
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

// What PlaceCards needs of its arena: two arrays of entries and the keys.
size_t SortBytes(int64_t count) {
  return 2 * count * sizeof(Entry) + SortKeys::Bytes(count);
}

Placement PlaceCards(const CardRecords& records, int64_t count,
                     std::byte* arena, Scratch& scratch) {
  auto* entries = reinterpret_cast<Entry*>(arena);
  SortKeys keys(reinterpret_cast<uint8_t*>(entries + 2 * count), count);
  std::vector<std::vector<uint32_t>> out_of_place = keys.Read(records, scratch);
  SortEntries(std::span(entries, count), std::span(entries + count, count),
              keys);

  Placement placement;
  placement.output.resize(count);
  placement.record.resize(count);
  for (int64_t i = 0; i < count; ++i) {
    placement.output[entries[i].record] = static_cast<uint32_t>(i);
    placement.record[i] = entries[i].record;
  }
  for (const std::vector<uint32_t>& records : out_of_place) {
    for (uint32_t record : records) {
      placement.out_of_place.push_back(placement.output[record]);
    }
  }
  std::sort(placement.out_of_place.begin(), placement.out_of_place.end());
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

// The progress lines, their headings read from the card file as stored.
// Only what the screen can still show is written: lines that would scroll
// out of the window before it is shown again are left out, where they
// would only have put glyphs on its last row and scrolled.
class ProgressLines {
 public:
  ProgressLines(Console& console, RecordFiles& files,
                const Placement& placement)
      : console_(console), files_(files), placement_(placement) {}

  // The lines of output numbers `from` to `to` - 1.
  void Show(int64_t from, int64_t to) {
    for (int64_t r = from; r < to;) {
      int64_t next = NextOutOfPlace(r, to);
      if (AtWindowBottom() && next - r > kWindowRows) r = next - kWindowRows;
      ShowLine(r++);
    }
  }

 private:
  bool AtWindowBottom() const {
    return console_.row() == kWindowRows && console_.column() == 1;
  }

  int64_t NextOutOfPlace(int64_t from, int64_t to) const {
    const std::vector<uint32_t>& list = placement_.out_of_place;
    auto next = std::lower_bound(list.begin(), list.end(), from);
    return next == list.end() ? to : std::min<int64_t>(*next, to);
  }

  void ShowLine(int64_t r) {
    files_.ReadRecords(kCardFile, placement_.record[r] + 1, record_);
    console_.WriteFormatted("#### ", {static_cast<double>(r + 1)},
                            LineEnd::kNo);
    console_.WriteLine(
        std::string_view(record_.data() + kHeadingOffset, kHeadingWidth));
  }

  Console& console_;
  RecordFiles& files_;
  const Placement& placement_;
  std::array<char, kRecordLength> record_;
};

}  // namespace

After SortCards(Console& console, CardStore& store, int64_t slice_records) {
  RecordFiles& files = store.files();
  console.ClearScreen();
  console.WriteLine("Indexing...");
  // Only whole records take part; a partial last one is dropped.
  const CopySource source = CardsToCopy(files);
  const int64_t count = source.records;
  // One block serves the sort and then the slices, so that its pages are
  // only faulted in once. All the memory is taken before the work file is
  // made.
  std::unique_ptr<std::byte[]> arena;
  std::optional<CardRecords> records;
  Scratch scratch;
  std::optional<Placement> placement;
  try {
    arena = std::make_unique_for_overwrite<std::byte[]>(
        std::max(SortBytes(count), SliceWriter::Bytes(count)));
    // Mapped after the arena, so that a lack of memory shows as such.
    records.emplace(files, count);
    // Read in place, the passes need no buffers of their own.
    scratch =
        MakeScratch(Chunks(count),
                    records->in_place()
                        ? 0
                        : std::min<size_t>(kChunkBytes, count * kRecordLength));
    placement.emplace(PlaceCards(*records, count, arena.get(), scratch));
  } catch (const std::bad_alloc&) {
    Fail(Operation::kSort, ErrorCode::kOutOfMemory);
  }

  console.WriteLine("Opening New Quillboxes...  ");
  WorkFile work_file(files, kCardFile, source.entry, kWorkFile, kRecordLength,
                     kSortWorkPath);
  console.WriteLine("Writing...");
  {
    SliceWriter writer(files, *records, *placement, count, arena.get(), scratch,
                       slice_records);
    writer.Start();
    ProgressLines lines(console, files, *placement);
    // New lines at most as often as the screen is shown.
    auto not_before = std::chrono::steady_clock::now();
    for (int64_t shown = 0; shown < count;) {
      int64_t written = writer.AwaitWritten(shown, not_before);
      lines.Show(shown, written);
      shown = written;
      not_before = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(kPresentIntervalMs);
    }
    writer.AwaitComplete();
  }
  work_file.ReplaceOriginal();
  return After::End(EndProgram(console, files));
}

}  // namespace quillbox
