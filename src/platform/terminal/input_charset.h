// Owns reading what a terminal types in a character set other than UTF-8:
// the locale's, through iconv, with an ASCII locale read as Latin-1.
#ifndef QUILLBOX_PLATFORM_TERMINAL_INPUT_CHARSET_H_
#define QUILLBOX_PLATFORM_TERMINAL_INPUT_CHARSET_H_

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillbox {

class InputCharset {
 public:
  // The character set named `codeset` (as nl_langinfo(CODESET) names it), or
  // nullptr for UTF-8, which the key decoder reads itself. One that iconv
  // does not know, and one with no character at 128 and above (ASCII), is
  // read as Latin-1.
  static std::shared_ptr<const InputCharset> ForCodeset(
      std::string_view codeset);
  ~InputCharset();
  InputCharset(const InputCharset&) = delete;
  InputCharset& operator=(const InputCharset&) = delete;

  enum class Status { kCharacter, kIncomplete, kInvalid };
  struct Decoded {
    Status status;
    char32_t code_point = 0;
  };
  // `bytes`, the start of one character: the whole character, too few bytes
  // yet, or bytes no character begins with.
  Decoded Decode(std::string_view bytes) const;

  // Whether `byte` alone is the 8-bit string terminator, ST.
  bool IsStringTerminator(uint8_t byte) const {
    return single_byte_ && byte >= 0x80 && high_[byte - 128] == 0x9C;
  }

  // The longest character of any character set iconv knows.
  static constexpr size_t kMaxLength = 8;

 private:
  InputCharset() = default;

  static constexpr char32_t kNoCharacter = 0xFFFFFFFF;
  // Where every byte is a character of its own, the code points of bytes
  // 128 to 255; elsewhere iconv decides.
  bool single_byte_ = true;
  std::array<char32_t, 128> high_{};
  iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_INPUT_CHARSET_H_
