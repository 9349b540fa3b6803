// Owns the second file of pack and sort: a fresh copy of the card file, made
// beside it, written from start to end and renamed over it.
#ifndef QUILLBOX_COMMANDS_WORK_FILE_H_
#define QUILLBOX_COMMANDS_WORK_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/record_file.h"

namespace quillbox {

// The whole records of the card file (file 1) that a copy will hold. First
// refuses, before anything is written, a card file that may not be written
// (with the error that refused its read-write open), one that another
// program has replaced or cut, one with more than one name (a hard link),
// and one with records past the 32-bit offsets ("Bad record number").
int64_t CardsToCopy(RecordFiles& files);

class WorkFile {
 public:
  // Opens the copy as file 2 for buffered writing, empty, beside the file
  // the card file's entry names, with the card file's mode and, where
  // allowed, owner. In the directory of `path` it has the last name of
  // `path`, and a stale file of that name (in any spelling) goes first.
  // Anywhere else (beside a symlink's target) it is a file nothing else can
  // be, unnamed until it is complete where the file system allows.
  WorkFile(RecordFiles& files, std::string_view path);
  // Unless the copy has replaced the card file, removes it: a failed pack or
  // sort leaves the card file as it was and takes no space.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Flushes, syncs and closes every file, then renames the copy over the
  // very entry the card file was opened as, unless another program has
  // replaced or cut the card file since it was opened. A failure tagged
  // kSyncFile comes after the rename: replaced() is then true.
  void ReplaceCardFile();
  bool replaced() const { return replaced_; }

 private:
  void Remove();

  RecordFiles& files_;
  FileEntry card_;
  FileEntry made_;  // the copy
  std::string name_;
  bool replaced_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_WORK_FILE_H_
