// Owns the second file of pack, sort and import: a fresh copy of a record
// file, made beside it, written from start to end and renamed over it.
#ifndef QUILLBOX_PLATFORM_FILES_WORK_FILE_H_
#define QUILLBOX_PLATFORM_FILES_WORK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_file.h"

namespace quillbox {

// Puts the entry `copy` of `replaced`'s directory in place of `replaced` in
// one step, on the directory's descriptor, and makes it durable. However
// many spellings of the name exist, only that entry is replaced, and only
// while it still is the file that was read, of the same length and
// modification time (no other program has replaced, cut or rewritten it).
// Where the file system can, the two are exchanged and the file that comes
// out must pass that check too, or they are swapped back. A refusal is
// "Path/File access error" and leaves `replaced` as it was; a failure
// tagged kSyncFile comes after the rename, when `copy` already is the file.
void ReplaceFile(const FileEntry& replaced, const std::string& copy);

class WorkFile {
 public:
  // Opens the copy of file `original` as file `copy` for buffered writing,
  // empty, beside the file the original's entry names, with the original's
  // mode and, where allowed, owner. In the directory of `path` it has the
  // last name of `path`, and a stale file of that name (in any spelling)
  // goes first. Anywhere else (beside a symlink's target) it is a file
  // nothing else can be, unnamed until it is complete where the file system
  // allows.
  // The original must still be as `as_read` (its Entry when the copy
  // began) when the copy replaces it.
  WorkFile(RecordFiles& files, int original, const FileEntry& as_read, int copy,
           int record_length, std::string_view path);
  // Unless the copy has replaced the original, removes it: a failed pack or
  // sort leaves the card file as it was and takes no space.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Flushes, syncs and closes every file, then renames the copy over the
  // very entry the original was opened as (see ReplaceFile). replaced() is
  // true once it has, even where a failure follows. The original stays open,
  // kept (RecordFiles::KeepOpen), until its owner releases it.
  void ReplaceOriginal();
  bool replaced() const { return replaced_; }

 private:
  void Remove();

  RecordFiles& files_;
  int original_number_;
  int copy_;
  FileEntry original_;
  FileEntry made_;  // the copy
  std::string name_;
  bool replaced_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_WORK_FILE_H_
