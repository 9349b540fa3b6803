// Test support: the surroundings that make file operations fail for real: a
// file size limit and a private mount (a full or read-only file system, a
// file that cannot be renamed over).
#ifndef QUILLBOX_TESTS_SUPPORT_FAULTS_H_
#define QUILLBOX_TESTS_SUPPORT_FAULTS_H_

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quillbox::testing {

// Limits the size of the files this process writes, for its lifetime; a
// write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  void (*saved_handler_)(int);
};

// Runs `check` in a child with a mount namespace of its own, where it may
// mount (MountTmpfs, bind mounts) without touching the machine. Its result
// ("" when all held), or nothing where no such namespace can be made.
std::optional<std::string> InMountNamespace(
    const std::function<std::string()>& check);
// In such a child, where what the check needs cannot be had,
// NotHereInChild() (support/process_run.h) makes InMountNamespace give
// nothing, and the test is skipped.
// In such a child: a fresh tmpfs of `bytes` at `dir`, else NotHereInChild().
void MountTmpfs(const std::string& dir, uint64_t bytes);
// In such a child: makes the file system at `dir` read-only, else
// NotHereInChild().
void RemountReadOnly(const std::string& dir);

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_FAULTS_H_
