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
// (with the error that refused its read-write open) and one with records
// past the 32-bit offsets ("Bad record number").
int64_t CardsToCopy(RecordFiles& files);

class WorkFile {
 public:
  // Opens the copy as file 2 for buffered writing, empty, beside the file
  // the card file's entry names (a symlink's target), under the last name
  // of `path`, with the card file's mode and, where allowed, owner. A file
  // left there by a run whose rename never happened holds nothing the card
  // file lacks, so every spelling of it goes first.
  WorkFile(RecordFiles& files, std::string_view path);
  // Unless the copy has replaced the card file, removes it: a failed pack or
  // sort leaves the card file as it was and takes no space.
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Flushes, syncs and closes every file, then renames the copy over the
  // very entry the card file was opened as. The old card file stays open,
  // kept (RecordFiles::KeepOpen), until its owner releases it.
  void ReplaceCardFile();

 private:
  void Remove();

  RecordFiles& files_;
  FileEntry card_;
  std::string name_;
  bool replaced_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_WORK_FILE_H_
