// Owns the one-copy-at-a-time rule: the exclusive advisory lock on the card
// file however it is reached, held from before it is first opened to the
// end.
#ifndef QUILLBOX_STORE_CARD_LOCK_H_
#define QUILLBOX_STORE_CARD_LOCK_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// Holds the exclusive advisory lock (flock) on the card directory for its
// lifetime. The lock is on the directory, so that it survives the rename
// that replaces the card file. So that two names for one file (a symlink, a
// hard link) are one card file, it is also taken on the directory that
// holds the file itself and on the file as it is at the start.
class CardLock {
 public:
  // Opens the card directory ("\Tessary" under the drive root, matched as
  // paths are) read-only as a directory and takes the lock without waiting;
  // then the same on the symlink target's directory and on the card file
  // where there are such. Taken by another process: FatalError "Permission
  // denied" (kLock) whose detail names the holder ("another quillbox (pid N)
  // holds the card file"; without the pid where it cannot be known). Where the
  // file system cannot lock, returns a CardLock whose locked() is false. A
  // directory that cannot be reached fails as opening the card file would
  // ("Path not found" when it is missing).
  static CardLock Acquire();

  CardLock(CardLock&& other) noexcept;
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;
  ~CardLock();

  bool locked() const { return !fds_.empty(); }
  // After a pack or a sort replaced the card file: the lock on the file
  // moves to the one that now has its name, so that nothing holds the old
  // one, which is then freed.
  void FollowReplacedFile();
  // Where the file system could not lock, says so in one line on standard
  // error after `prefix` ("quillbox: ", "quillbox: import: ").
  void WarnIfUnlocked(std::string_view prefix) const;

 private:
  CardLock() = default;
  // Locks `fd` (named `path`) and keeps it: 0, or the errno of a file
  // system that cannot lock (`fd` is then closed). Throws when the lock is
  // held elsewhere.
  int Take(int fd, const std::string& path);
  void Release();
  std::vector<int> fds_;
  int file_fd_ = -1;  // the one of fds_ on the card file itself, if any
};

}  // namespace quillbox

#endif  // QUILLBOX_STORE_CARD_LOCK_H_
