// Owns the files of fixed-length records under their file numbers: opening,
// the record buffer and the fields that view it, reading and writing records,
// lengths, closing, and deleting entries. Built in record_file.cc (the table
// and its records), record_open.cc (opening and the identity checks) and
// open_file.cc (one file's descriptor I/O).
#ifndef QUILLBOX_PLATFORM_FILES_RECORD_FILE_H_
#define QUILLBOX_PLATFORM_FILES_RECORD_FILE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/errors.h"
#include "files/record_view.h"

struct stat;

namespace quillbox {

class RecordFiles;

// A name bound to a slice of a record buffer. It reads as the bytes in its
// slice at that moment, and as an empty text once its file is closed.
class Field {
 public:
  Field() = default;
  std::string_view text() const;
  int width() const { return width_; }

 private:
  friend class RecordFiles;
  const RecordFiles* files_ = nullptr;
  int number_ = 0;
  int offset_ = 0;
  int width_ = 0;
  uint64_t binding_ = 0;  // which opening of the file it was bound to
};

// The directory entry of an open file, a symlink followed to the file it
// names: the entry a copy that replaces the file must be renamed onto.
struct FileEntry {
  std::string directory;  // real, as on disk
  std::string name;       // real, as on disk
  uint64_t device = 0;
  uint64_t inode = 0;
  // The file's length and modification time when the entry was taken.
  int64_t size = 0;
  int64_t modified_ns = 0;
  std::string full() const { return directory + "/" + name; }
  // Whether `info` (of whatever now stands at the entry) is this file,
  // unchanged since: the same inode, length and modification time.
  bool StillHolds(const struct stat& info) const;
};

// How writes reach the disk. Synced: each record is on disk (fdatasync)
// before WriteRecord returns. Buffered: for copies written from start to end;
// CloseAllFiles writes, flushes and fsyncs them. A buffered file's new entry
// is not synced: a copy lasts through the rename that puts it in place, and
// that rename syncs the directory.
enum class WriteMode { kSynced, kBuffered };

// Threads. One thread at a time uses a RecordFiles, handing it on to
// another only through a synchronisation (a mutex, a join), with two
// exceptions, both while no thread opens, closes, discards or deletes a
// file:
//  - ReadRecords may run on several threads at once on one file, each into
//    a buffer of its own, while nothing writes that file and nothing written
//    to it waits in the write-behind (a synced file never has any). It then
//    reads the file's state and changes none of it.
//  - Meanwhile AppendRecords, or AppendRecordsOf from the file being read,
//    may run on one other file, one call at a time: it changes only that
//    file's state.
// No other call may overlap another. The sort relies on both.
class RecordFiles {
 public:
  static constexpr int kMaxFiles = 2;
  // Byte offsets stay within 32 bits, as they always have for these files.
  static constexpr int64_t kOffsetLimit = int64_t{1} << 32;

  RecordFiles();
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  // `path` is one the system names ("\Tessary\Quillbox.fil"). Opens for
  // reading and writing, else writing only, else reading only; creates a
  // missing file empty; never truncates.
  // Only regular files are record files: anything else is "Path/File access
  // error", and nothing waits on it.
  void OpenRecordFile(std::string_view path, int number, int record_length,
                      WriteMode mode = WriteMode::kSynced);
  // The same for the entry `name` of the real directory `directory`, taken
  // as it stands.
  void OpenRecordFileIn(const std::string& directory, const std::string& name,
                        int number, int record_length,
                        WriteMode mode = WriteMode::kSynced);
  // Opens a new, empty file as file `number` in the real directory
  // `directory`, which no other file can be, and returns its name (a
  // UniqueWorkName of `stem`). Where the file system can, the file is
  // unnamed until CloseAllFiles has it complete, so that a run that ends
  // any other way leaves nothing; elsewhere the name is made exclusively.
  // Makes the entry `name` of the real directory `directory` a new, empty
  // file, open as file `number` for buffered writing with mode 600. Whatever
  // stood at the name (a stale copy, a link) is removed, never opened or
  // followed, and the exclusive create tried again a few times; a name that
  // is made again each time is "Permission denied".
  void OpenWorkFileIn(const std::string& directory, const std::string& name,
                      int number, int record_length);
  std::string OpenNewRecordFileIn(const std::string& directory,
                                  std::string_view stem, int number,
                                  int record_length,
                                  WriteMode mode = WriteMode::kBuffered);
  // Binds one field per width to consecutive slices of the buffer of file
  // `number`, from its first byte.
  std::vector<Field> MapFields(int number, std::initializer_list<int> widths);
  // Copies the start of `text` into the field's slice and fills the rest
  // with spaces; the file is untouched.
  void LeftJustify(std::string_view text, const Field& field);

  // Fills the buffer from record n (from 1); bytes past the end read as NUL.
  void ReadRecord(int number, int64_t n);
  // Writes the buffer as record n, lengthening the file as needed. On a
  // synced file `before_sync` runs between the write and its sync: a caller
  // shows its screen there, so that a slow disk never hides what a command
  // has already painted.
  void WriteRecord(int number, int64_t n,
                   const std::function<void()>& before_sync = {});
  // The file's length in bytes, every write counted.
  int64_t FileLength(int number);
  // Flushes, syncs and closes every open file (naming a file opened
  // unnamed).
  void CloseAllFiles();
  // Deletes the entry `name` of the real directory `directory`.
  void DeleteEntry(const std::string& directory, const std::string& name);

  // Ends, before anything changes, when the entry file `number` was opened
  // as no longer leads to it (renamed over or removed) or the file is
  // shorter than the program left it: "Path/File access error", whose
  // detail says so and then `consequence` ("card 8 was not stored").
  void RequireUnchanged(int number, Operation operation,
                        std::string_view consequence) const;
  // How many names (hard links) the file has.
  uint64_t LinkCount(int number);
  // The entry file `number` was opened as, with the file's length and
  // modification time as they are now.
  FileEntry Entry(int number) const;
  // Throws the error that refused reading and writing file `number` when it
  // was opened (it was then opened write-only or read-only), if any.
  void RequireReadWrite(int number, Operation operation) const;
  // Gives file `to` the mode, and where allowed the owner and group, of
  // file `from`.
  void CopyModeAndOwner(int from, int to);
  // Closes file `number` without writing what is still buffered: for a file
  // about to be removed.
  void Discard(int number);
  // Closes file `number` for the program, but keeps its descriptor until
  // ReleaseKept: a file about to lose its last name is then not freed
  // inside the rename, while someone waits for it.
  void KeepOpen(int number);
  bool keeps_any() const { return !kept_.empty(); }
  // Closes the kept descriptors in a child process that holds them to the
  // end, so that neither this call nor the program's end waits while a
  // large file is freed; where no process can be started, on a thread of
  // its own (on this one where none can be either), which the destructor
  // waits for.
  void ReleaseKept();

  // Whole records from record `first` into `out` (a multiple of the record
  // length), NUL past the end: the bulk form of ReadRecord for a whole-file
  // pass. The buffer is not changed.
  void ReadRecords(int number, int64_t first, std::span<char> out);
  // Appends whole records after those written so far, as WriteRecord would
  // one after the other; for buffered files. "So far" is since the file was
  // opened: the first append goes to record 1.
  void AppendRecords(int number, std::span<const char> records);
  // Appends to file `to`, as AppendRecords would, records `first` to
  // `first` + `count` - 1 of file `from`, of the same length, NUL past its
  // end. The kernel copies them where the file system allows
  // (copy_file_range); elsewhere they go through a buffer.
  void AppendRecordsOf(int to, int from, int64_t first, int64_t count);
  // Records 1 to `count` of file `number`, mapped to be read in place from
  // any thread (record_view.h); nothing where the file cannot be mapped.
  // Its bytes past the end are not to be read.
  std::unique_ptr<RecordView> ViewRecords(int number, int64_t count);
  bool IsOpen(int number) const;

  // One open file; defined where the record files are built, used only
  // there.
  struct OpenFile;

 private:
  friend class Field;
  void CheckOpening(int number, int record_length) const;
  // Takes a descriptor just opened into `file`, as file `number` will be.
  void Adopt(OpenFile& file, const struct stat& info, int record_length,
             WriteMode mode);
  // The open file `number`; "Bad file name or number" (for MapFields,
  // "Bad file mode") when it is not open.
  const OpenFile& Get(int number, Operation operation) const;
  OpenFile& Get(int number, Operation operation);
  void AwaitReleased();
  bool ReleaseInChild(const std::vector<int>& closing);
  std::array<std::unique_ptr<OpenFile>, kMaxFiles> files_;
  uint64_t next_binding_ = 1;
  std::vector<int> kept_;
  std::thread releaser_;
  int releasing_process_ = -1;  // reaped once over
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_RECORD_FILE_H_
