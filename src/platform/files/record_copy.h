// Owns copying the records of one file onto the end of another, for the
// copies that pack and import build: runs of records long enough are copied
// by the kernel, shorter ones gathered through a buffer.
#ifndef QUILLBOX_PLATFORM_FILES_RECORD_COPY_H_
#define QUILLBOX_PLATFORM_FILES_RECORD_COPY_H_

#include <cstdint>

#include "files/record_file.h"

namespace quillbox {

// Appends records 1 to `count` of file `from`, each `record_length` bytes,
// to file `to`, leaving out those that `drop` (where given) is true of.
// Read in small pieces, which stay in the processor's cache; written in big
// ones or copied by the kernel: memory stays flat however long the file is.
void CopyRecords(RecordFiles& files, int from, int to, int record_length,
                 int64_t count, bool (*drop)(const char* record) = nullptr);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_RECORD_COPY_H_
