// Owns one open record file of the table: its descriptor and record buffer,
// the write-behind of a file written from start to end, and the pread and
// pwrite calls with their errno mapped onto the error table. Private to the
// record files.
#ifndef QUILLBOX_PLATFORM_FILES_OPEN_FILE_H_
#define QUILLBOX_PLATFORM_FILES_OPEN_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/descriptor_io.h"
#include "files/errors.h"
#include "files/record_file.h"

namespace quillbox {

// A descriptor that refuses the transfer is a refused read or write.
ErrorCode TransferError(int error);

// Writes all of `data` at `offset`, or fails as `operation` on `path`.
void WriteAllAt(int fd, const char* data, size_t size, int64_t offset,
                Operation operation, const std::string& path);
// Reads what the file has and fills the rest with NUL.
void ReadAllAt(int fd, char* data, size_t size, int64_t offset,
               Operation operation, const std::string& path);

struct RecordFiles::OpenFile {
  int fd = -1;
  int record_length = 0;
  std::vector<char> buffer;
  uint64_t binding = 0;
  WriteMode mode = WriteMode::kSynced;
  bool readable = false;
  bool writable = false;
  int refusal = 0;  // the errno that refused reading and writing, if any
  FileEntry entry;
  std::string path;  // as opened, for the errors
  // The directory that holds the entry, to ask whether the name still leads
  // to this file; -1 for a file that has no name of its own yet.
  int directory_fd = -1;
  // Made unnamed: it takes entry.name when it is closed complete.
  bool unnamed = false;
  // The length the program last left the file at: shorter than that, it
  // was cut by someone else.
  int64_t known_length = 0;
  // Write-behind: bytes not yet written, which belong at `pending_start`.
  std::vector<char> pending;
  int64_t pending_start = 0;
  // Where AppendRecords goes on: after the last record written.
  int64_t append_offset = 0;
  bool unsynced = false;
  // copy_file_range refused writing it once: it would again.
  bool no_kernel_copy = false;
  // Where the write-out that StartWriteback asks for goes on.
  int64_t writeback_from = 0;

  int64_t pending_end() const {
    return pending_start + static_cast<int64_t>(pending.size());
  }
  void SyncOrFail(SyncKind kind, Operation operation) const;
  // fstat, or fails as `operation`.
  struct stat Stat(Operation operation) const;
  void Flush(Operation operation);
  // Asks the system to start writing out what a buffered file holds, a few
  // megabytes at a time, so that the sync at its close finds most of it on
  // disk already. A hint: whatever fails here, that sync reports.
  void StartWriteback(int64_t end);
  [[noreturn]] void Refused(Operation operation) const;
  // The byte offset of record n, checked against the 32-bit limit.
  int64_t Offset(int64_t n, int64_t count, Operation operation) const;
  // A synced file runs `before_sync` between the write and its sync.
  void Write(const char* data, size_t size, int64_t offset, Operation operation,
             const std::function<void()>& before_sync = {});
  // Flushes, syncs and closes; the descriptor is gone whatever happens.
  std::optional<FatalError> Close();
  // Gives the unnamed file its name. An existing file of that name is
  // never taken over: linkat does not replace.
  void Link();
  void CloseDirectory();
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_OPEN_FILE_H_
