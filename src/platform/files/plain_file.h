// Owns the plain files of the commands that run beside the browser: one
// descriptor read from start to end, and files that appear whole or not at
// all (written under a work name, synced, renamed into place).
#ifndef QUILLBOX_PLATFORM_FILES_PLAIN_FILE_H_
#define QUILLBOX_PLATFORM_FILES_PLAIN_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/paths.h"

namespace quillbox {

// ResolvePath of a path the program names itself: it can fail only where a
// directory on disk is missing or shut, and the failure names that path.
ResolvedPath ResolveSystemPath(std::string_view path, Operation operation);

// Every failure below is a FatalError carrying errno and the real path.
class InputFile {
 public:
  static InputFile StandardInput();
  // `path` as the user typed it.
  static InputFile Open(const std::string& path);
  // The file a system path names ("\Tessary\Quillbox.fil"), read only;
  // nullopt when it does not exist. Its directories must.
  static std::optional<InputFile> OpenSystemPath(std::string_view path);
  // Takes over a descriptor opened elsewhere, closed with the file.
  static InputFile Adopt(int fd, std::string path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  // Fills `out` unless the file ends first; returns how many bytes came.
  // Once it has ended, it is never read again.
  size_t Read(std::span<char> out);
  // Its length now, in bytes.
  int64_t Size() const;
  const std::string& path() const { return path_; }

 private:
  InputFile(int fd, bool owned, std::string path);
  int fd_;
  bool owned_;
  bool ended_ = false;
  std::string path_;
};

// Standard output, or a new file that replaces another only when finished.
class OutputFile {
 public:
  static OutputFile StandardOutput();
  // `path` as the user typed it. A regular file, or a name for none, is
  // replaced as by Replacing (a symlink's target, never the link); a name
  // for a descriptor the program holds open (/dev/stdout, /dev/fd/3) is
  // written through that descriptor; anything else (a device, a FIFO) is
  // opened and written straight through. Only the first is ever created,
  // renamed over or removed.
  static OutputFile Open(const std::string& path);
  // `path` as the user typed it; created as any new file is (0666 less the
  // umask), under a hidden name of its own beside it until Finish.
  static OutputFile Replacing(const std::string& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  // Removes the work file of an unfinished replacement.
  ~OutputFile();

  void Write(std::string_view bytes);
  // Standard output: closes it, so that a late failure is still seen. A
  // file: syncs it and renames it over `path`, durably.
  void Finish();
  const std::string& path() const { return path_; }

 private:
  OutputFile(int fd, std::string path);
  int fd_;
  std::string path_;       // what errors name: the target or "standard output"
  std::string work_path_;  // empty for standard output
  std::string directory_;
};

// The regular files of directory `path` whose names end in `ending` (in
// any case), hidden ones left out, each as "path/name", in the byte order of
// their names; nothing where `path` is not a directory.
std::optional<std::vector<std::string>> FilesInDirectory(
    const std::string& path, std::string_view ending);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_FILES_PLAIN_FILE_H_
