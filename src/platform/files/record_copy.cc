// The chunked copy of records from one file to another.
#include "files/record_copy.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace quillbox {
namespace {

constexpr int64_t kReadRecords = 256;
constexpr size_t kWriteBytes = size_t{4} << 20;

}  // namespace

void CopyRecords(RecordFiles& files, int from, int to, int record_length,
                 int64_t count, bool (*drop)(const char* record)) {
  const size_t length = static_cast<size_t>(record_length);
  std::vector<char> chunk(kReadRecords * length);
  std::vector<char> kept;
  if (drop != nullptr) kept.reserve(kWriteBytes + chunk.size());
  for (int64_t first = 1; first <= count; first += kReadRecords) {
    const int64_t records = std::min(kReadRecords, count - first + 1);
    const std::span<char> read(chunk.data(), records * length);
    files.ReadRecords(from, first, read);
    if (drop == nullptr) {
      // The file's own write-behind gathers these.
      files.AppendRecords(to, read);
      continue;
    }
    for (size_t at = 0; at < read.size(); at += length) {
      if (!drop(read.data() + at)) {
        kept.insert(kept.end(), read.data() + at, read.data() + at + length);
      }
    }
    if (kept.size() >= kWriteBytes) {
      files.AppendRecords(to, kept);
      kept.clear();
    }
  }
  files.AppendRecords(to, kept);
}

}  // namespace quillbox
