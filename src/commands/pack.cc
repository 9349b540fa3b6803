// Pack: copies the cards not marked "X" into the pack file and renames it
// over the card file.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "commands/file_commands.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

// Read in small pieces, which stay in the processor's cache, and write in
// big ones, which go straight to the file; both keep memory flat however
// long the file is.
constexpr int64_t kReadRecords = 256;
constexpr size_t kWriteBytes = size_t{4} << 20;
// A run of kept cards this long is copied by the kernel; a shorter one costs
// less through the buffer than a call of its own.
constexpr int64_t kKernelRunRecords = 256;

// The kept cards in file order: short runs gathered into big writes, long
// runs handed to the kernel.
class KeptCards {
 public:
  explicit KeptCards(RecordFiles& files) : files_(files) {
    bytes_.reserve(kWriteBytes + kReadRecords * kRecordLength);
  }

  void Keep(const char* record, int64_t n) {
    if (run_records_ > 0) {
      ++run_records_;
      return;
    }
    bytes_.insert(bytes_.end(), record, record + kRecordLength);
    if (++tail_records_ == kKernelRunRecords) {
      // Long enough: what the buffer holds of it is copied again by the
      // kernel, with the rest of the run.
      bytes_.resize(bytes_.size() - tail_records_ * kRecordLength);
      run_first_ = n - tail_records_ + 1;
      run_records_ = tail_records_;
      tail_records_ = 0;
    } else if (bytes_.size() >= kWriteBytes) {
      Write();
    }
  }

  void Drop() {
    tail_records_ = 0;
    if (run_records_ == 0) return;
    Write();
    files_.CopyRecords(kCardFile, run_first_, run_records_, kWorkFile);
    run_records_ = 0;
  }

  void Finish() {
    Drop();
    Write();
  }

 private:
  void Write() {
    files_.AppendRecords(kWorkFile, bytes_);
    bytes_.clear();
    tail_records_ = 0;
  }

  RecordFiles& files_;
  std::vector<char> bytes_;
  int64_t tail_records_ = 0;  // kept one after the other at the buffer's end
  int64_t run_first_ = 0;     // the run for the kernel, when it has records
  int64_t run_records_ = 0;
};

}  // namespace

void PackCards(Console& /*console*/, CardStore& store) {
  RecordFiles& files = store.files();
  // A short record at the end is no card and is left behind.
  const int64_t whole_records = CardsToCopy(files);
  WorkFile pack_file(files, kCardFile, kWorkFile, kRecordLength, kPackFilePath);

  std::vector<char> chunk(kReadRecords * kRecordLength);
  KeptCards kept(files);
  for (int64_t first = 1; first <= whole_records; first += kReadRecords) {
    const int64_t count = std::min(kReadRecords, whole_records - first + 1);
    files.ReadRecords(kCardFile, first,
                      std::span<char>(chunk.data(), count * kRecordLength));
    for (int64_t i = 0; i < count; ++i) {
      const char* record = chunk.data() + i * kRecordLength;
      if (record[kMarkOffset] == 'X') {
        kept.Drop();
      } else {
        kept.Keep(record, first + i);
      }
    }
  }
  kept.Finish();

  // Flushed and synced before the rename, which replaces the card file in one
  // step: a whole card file exists at every moment, so no delete comes first.
  pack_file.ReplaceOriginal();
}

}  // namespace quillbox
