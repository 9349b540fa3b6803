// Owns the directories of small whole files that the program keeps for
// other programs (one contact a file): made when missing, an entry read
// whole without following a link, and a file removed.
#ifndef QUILLBOX_PLATFORM_FILES_DIRECTORY_FILES_H_
#define QUILLBOX_PLATFORM_FILES_DIRECTORY_FILES_H_

#include <cstddef>
#include <string>

namespace quillbox {

// Makes the directory (0777 less the umask) unless one is there. Its parent
// must exist; a file of that name is refused.
void MakeDirectory(const std::string& path);

// What an entry of a directory holds, its link never followed.
struct EntryBytes {
  enum Kind { kMissing, kFile, kOther } kind = kMissing;
  std::string bytes;  // of a regular file of at most kMostEntryBytes
};
inline constexpr size_t kMostEntryBytes = size_t{16} << 20;

// A link, a directory, a device or a file past kMostEntryBytes is kOther:
// none of them is one this program wrote.
EntryBytes ReadEntry(const std::string& path);

void RemoveFile(const std::string& path);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_DIRECTORY_FILES_H_
