// Owns the one-copy-at-a-time rule: the exclusive advisory lock on the card
// directory, held from before the card file is first opened to the end.
#ifndef QUILLBOX_STORE_CARD_LOCK_H_
#define QUILLBOX_STORE_CARD_LOCK_H_

#include <string_view>

namespace quillbox {

// Holds the exclusive advisory lock (flock) on the card directory for its
// lifetime. The lock is on the directory, not the file, so that it survives
// the rename that replaces the card file.
class CardLock {
 public:
  // Opens the card directory ("\Tessary" under the drive root, matched as
  // paths are) read-only as a directory and takes the lock without waiting.
  // Taken by another process: FatalError "Permission denied" (kLock) whose
  // detail names the holder ("another quillbox (pid N) holds the card
  // file"; without the pid where it cannot be known). Where the file system
  // cannot lock, returns a CardLock whose locked() is false. A directory
  // that cannot be reached fails as opening the card file would ("Path not
  // found" when it is missing).
  static CardLock Acquire();

  CardLock(CardLock&& other) noexcept;
  CardLock& operator=(CardLock&& other) noexcept;
  CardLock(const CardLock&) = delete;
  CardLock& operator=(const CardLock&) = delete;
  ~CardLock();

  bool locked() const { return fd_ >= 0; }
  // Where the file system could not lock, says so in one line on standard
  // error after `prefix` ("quillbox: ", "quillbox: import: ").
  void WarnIfUnlocked(std::string_view prefix) const;

 private:
  explicit CardLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quillbox

#endif  // QUILLBOX_STORE_CARD_LOCK_H_
