// Owns the second file of pack and sort: a fresh copy of the card file that
// is written from start to end and then renamed over it.
#ifndef QUILLBOX_COMMANDS_WORK_FILE_H_
#define QUILLBOX_COMMANDS_WORK_FILE_H_

#include <string_view>

#include "platform/record_file.h"

namespace quillbox {

// Opens `path` as file 2 for buffered writing, empty. A file left there by a
// run whose rename never happened holds nothing the card file lacks (the
// card file is never missing), so every spelling of it goes first: the new
// copy must not inherit its tail, nor the open land on another spelling.
void OpenFreshWorkFile(RecordFiles& files, std::string_view path);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_WORK_FILE_H_
