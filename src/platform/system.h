// Owns the ends of the program, which need both the terminal and the files:
// the end, the fatal error report, and the standard descriptors.
#ifndef QUILLBOX_PLATFORM_SYSTEM_H_
#define QUILLBOX_PLATFORM_SYSTEM_H_

#include <string_view>

#include "files/errors.h"
#include "files/record_file.h"
#include "terminal/console.h"

namespace quillbox {

// Closes every file, leaves the screen as it is and shows the cursor, for
// the end of the program; the exit status it ends with.
int EndProgram(Console& console, RecordFiles& files);

// The fatal error report at the console's cursor; closes every file and, on
// a terminal, waits for a key. The caller then ends with status 1.
void ReportFatalError(Console& console, RecordFiles& files,
                      const FatalError& error);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file opened later can take its number and be read as keys or written
// as the screen. False when one stays closed.
bool OpenStandardDescriptors();

// Ignores SIGXFSZ: a write past a file-size limit then comes back short and
// fails with EFBIG, which is reported and undone like a full disk, instead
// of ending the process in the middle of a record.
void IgnoreFileSizeSignal();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_SYSTEM_H_
