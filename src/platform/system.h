// Owns what the program asks of the system: the built-in command interpreter,
// the end of the program, the fatal error report, and the standard
// descriptors.
#ifndef QUILLBOX_PLATFORM_SYSTEM_H_
#define QUILLBOX_PLATFORM_SYSTEM_H_

#include <string_view>

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/record_file.h"

namespace quillbox {

// Runs one command line (at most 124 characters, else "Illegal function
// call"). The one command known is REN or RENAME, in any letter case: a path
// and a new name without a directory. The file takes the new name in its own
// directory, replacing one whose name matches it without regard to case, in
// one atomic step; a failed rename is "Path/File access error". Any other
// command shows a one-line notice on the console.
void RunCommand(Console& console, std::string_view command_line);

// Renames the entry `copy` of `replaced`'s directory over `replaced` in one
// step, on the directory's descriptor, and makes it durable. However many
// spellings of the name exist, only that entry is replaced, and only while
// it still is the file that was opened and no shorter than its length. A failed rename is "Path/File access
// error" and leaves `replaced` as it was; a failure tagged kSyncFile comes
// after the rename, when `copy` already is the file.
void ReplaceFile(const FileEntry& replaced, const std::string& copy);

// Closes every file, leaves the screen as it is, shows the cursor, and ends
// the program with status 0 (by throwing ProgramEnd).
[[noreturn]] void EndProgram(Console& console, RecordFiles& files);

// The fatal error report at the console's cursor; closes every file and, on
// a terminal, waits for a key. The caller then ends with status 1.
void ReportFatalError(Console& console, RecordFiles& files,
                      const FatalError& error);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later can take its number and be read as keys or written
// as the screen. False when one stays closed.
bool OpenStandardDescriptors();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_SYSTEM_H_
