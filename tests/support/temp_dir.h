// Test support: a temporary directory that stands for the drive, and small
// file helpers.
#ifndef QUILLBOX_TESTS_SUPPORT_TEMP_DIR_H_
#define QUILLBOX_TESTS_SUPPORT_TEMP_DIR_H_

#include <set>
#include <string>
#include <string_view>

namespace quillbox::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
  }

 private:
  std::string path_;
};

// A temporary drive with its Tessary directory, made the drive root of the
// program for the test's lifetime.
class TempDrive : public TempDir {
 public:
  TempDrive();
  std::string tessary() const { return path() + "/Tessary"; }
  std::string card_file() const { return tessary() + "/Quillbox.fil"; }
};

void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
// Writes `bytes` over the start of the file, as `cp` onto an existing file
// or `rsync --inplace` does: the same inode, no shorter than it was.
void RewriteInPlace(const std::string& path, std::string_view bytes);
// Sets the file's modification time an hour back, so that any write to it
// afterwards changes that time whatever the file system's clock tick.
void AgeFile(const std::string& path);
bool FileExists(const std::string& path);
// The names in directory `dir`.
std::set<std::string> EntryNames(const std::string& dir);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_TEMP_DIR_H_
