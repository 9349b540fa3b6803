// Owns reading keys from an input descriptor: its bytes, read without
// blocking, through the key decoder. Both the terminal and the script
// backends take their keys from here, so the same bytes are the same keys.
#ifndef QUILLBOX_PLATFORM_TERMINAL_KEY_READER_H_
#define QUILLBOX_PLATFORM_TERMINAL_KEY_READER_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "terminal/input_charset.h"
#include "terminal/keys.h"

namespace quillbox {

class KeyReader {
 public:
  // `charset` is the terminal's where it is not UTF-8.
  explicit KeyReader(int fd,
                     std::shared_ptr<const InputCharset> charset = nullptr);

  // The next whole key for `wait`, reading what is waiting first; never
  // blocks.
  std::optional<Key> Next(KeyWait wait);
  // Blocks until a key for `wait` may be ready: bytes come, input ends, the
  // bytes held back are due, or a signal arrives (see WaitReadable).
  void Wait(KeyWait wait);
  // Reads until the terminal answers the device attributes request sent
  // after kitty's query, or `timeout_ms` pass; keys typed meanwhile stay to
  // be taken. True where the terminal answered kitty's query.
  bool AwaitKittyAnswer(int64_t timeout_ms);
  // From now on Escape and Alt keys come as kitty's CSI ... u.
  void UseKittyKeys() { decoder_.UseKittyKeys(); }
  // Drops the keys typed so far. Bounded, so that a writer that never stops
  // cannot hold the program.
  void Discard();
  // True once input has ended and every key from it is taken.
  bool exhausted() const { return ended_ && !decoder_.HasPending(); }

 private:
  // Reads what is waiting into the decoder, as bytes that came at
  // `arrived_ms`. True when that brought bytes or the end of input.
  bool ReadAvailable(int64_t arrived_ms);
  bool EndInput();

  int fd_;
  KeyDecoder decoder_;
  // The last time the descriptor was seen with nothing to read: bytes read
  // later came at some time after it.
  int64_t looked_ms_;
  bool ended_ = false;
  bool drop_next_ = false;  // the key the decoder holds back was discarded
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_KEY_READER_H_
