/*
 * Finds holders of a nameless file through the descriptor links in /proc, matching inode numbers
 * with a link count of zero.
 */
#include "support/descriptors.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quillbox::testing {

int UnlinkedDescriptorsOn(ino_t inode) {
  int count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat info;
    // stat follows the /proc link to the open file itself, which works even after its last name is
    // gone.
    if (stat(fd.path().c_str(), &info) == 0 && info.st_ino == inode &&
        info.st_nlink == 0) {
      ++count;
    }
  }
  return count;
}

std::vector<int> ChildrenHolding(const struct stat& file) {
  std::vector<int> holders;
  std::error_code error;
  for (const auto& process :
       std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream status(process.path() / "status");
    std::string line;
    // Entries without a readable status file leave this false and are skipped.
    bool child = false;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) {
        child = std::stoi(line.substr(5)) == getpid();
        break;
      }
    }
    if (!child) continue;
    int descriptors = 0;
    bool holds = false;
    std::error_code gone;
    for (const auto& fd :
         std::filesystem::directory_iterator(process.path() / "fd", gone)) {
      // Counts all the child's descriptors, not just matches; that total is what a holder adds to
      // the result.
      ++descriptors;
      struct stat info;
      holds = holds || (stat(fd.path().c_str(), &info) == 0 &&
                        info.st_dev == file.st_dev &&
                        info.st_ino == file.st_ino && info.st_nlink == 0);
    }
    if (holds) holders.push_back(descriptors);
  }
  return holders;
}

}  // namespace quillbox::testing
