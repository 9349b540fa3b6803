// Owns where the system's paths lie: the drive (QUILLBOX_DRIVE, else HOME)
// and the matching of every component without regard to letter case.
#ifndef QUILLBOX_PLATFORM_FILES_PATHS_H_
#define QUILLBOX_PLATFORM_FILES_PATHS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/errors.h"

namespace quillbox {

// The directory that stands for the root of the drive, made absolute.
// Read from the environment once, at the first call.
const std::string& DriveRoot();
// For tests: use `root` from now on.
void SetDriveRoot(std::string root);

// True when `name` can be a file name here: not empty, ".", "..", and
// holding no "/" or NUL.
bool IsValidName(std::string_view name);

// Every entry of `dir` that matches `name` without regard to ASCII letter
// case, in byte order.
std::vector<std::string> MatchingEntries(const std::string& dir,
                                         std::string_view name);

struct ResolvedPath {
  std::string directory;  // the real directory, matched
  std::string name;       // the entry's real name, or the name as given
  bool exists;
  std::string full() const { return directory + "/" + name; }
};

// Resolves a path the system names ("\Tessary\Quillbox.fil", from the drive
// root, backslashes between components). Every directory must exist
// ("Path not found") and be searchable ("Path/File access error"); the last
// component need not exist. A component that cannot be a name, or a path
// too long, is "Bad file name". Throws FatalError tagged with `operation`.
ResolvedPath ResolvePath(std::string_view path, Operation operation);

// Where the file that `path` (a path of this system) names lies, every
// symlink followed, a dangling one too: the real directory and the last
// name there; nothing where it cannot be reached.
std::optional<ResolvedPath> RealEntry(std::string path);
// Whether two paths name one file (or one directory) now.
bool SameFile(const std::string& one, const std::string& other);

// A name for a new work file beside the file named `stem`, which no other
// program's file is likely to have: ".Quillbox.fil.k3Xq9Z".
std::string UniqueWorkName(std::string_view stem);
// True when `name` is one UniqueWorkName could give for `stem`.
bool IsUniqueWorkName(std::string_view stem, std::string_view name);
// The entries of `dir` that UniqueWorkName could give for `stem`, in byte
// order: work files a run that never finished left there.
std::vector<std::string> UniqueWorkNames(const std::string& dir,
                                         std::string_view stem);

// Makes the entries of directory `dir` durable (fsync); a failure is a
// FatalError tagged with `operation`.
void SyncDirectory(const std::string& dir, Operation operation);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_PATHS_H_
