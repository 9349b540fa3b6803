// Owns the second file of pack, sort and import: a fresh copy of a record
// file, made beside it, written from start to end and renamed over it.
#ifndef QUILLBOX_PLATFORM_FILES_WORK_FILE_H_
#define QUILLBOX_PLATFORM_FILES_WORK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "files/record_file.h"

namespace quillbox {

// Renames the entry `copy` of `replaced`'s directory over `replaced` in one
// step, on the directory's descriptor, and makes it durable. However many
// spellings of the name exist, only that entry is replaced, and only while
// it still is the file that was opened. A failed rename is "Path/File access
// error" and leaves `replaced` as it was.
void ReplaceFile(const FileEntry& replaced, const std::string& copy);

class WorkFile {
 public:
  // Opens the copy of file `original` as file `copy` for buffered writing,
  // empty, beside the file the original's entry names (a symlink's target),
  // under the last name of `path`, with the original's mode and, where
  // allowed, owner. A file left there by a run whose rename never happened
  // holds nothing the original lacks, so every spelling of it goes first.
  WorkFile(RecordFiles& files, int original, int copy, int record_length,
           std::string_view path);
  // Unless the copy has replaced the original, removes it: a failed pack or
  // sort leaves the card file as it was and takes no space.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Flushes, syncs and closes every file, then renames the copy over the
  // very entry the original was opened as. The original stays open, kept
  // (RecordFiles::KeepOpen), until its owner releases it.
  void ReplaceOriginal();

 private:
  void Remove();

  RecordFiles& files_;
  int original_number_;
  int copy_;
  FileEntry original_;
  std::string name_;
  bool replaced_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_WORK_FILE_H_
