// Owns which code page 437 glyphs the locale's character set can show as
// themselves, and their bytes in it: all of them in UTF-8, elsewhere those
// iconv finds in the set.
#ifndef QUILLBOX_PLATFORM_TERMINAL_LOCALE_GLYPHS_H_
#define QUILLBOX_PLATFORM_TERMINAL_LOCALE_GLYPHS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox {

class LocaleGlyphs {
 public:
  // For the character set `codeset` names (as nl_langinfo(CODESET) does).
  explicit LocaleGlyphs(std::string_view codeset);

  // The glyph of `byte` in the set; empty where the set has none.
  std::string_view Bytes(uint8_t byte) const { return bytes_[byte]; }
  bool utf8() const { return utf8_; }

 private:
  std::array<std::string, 256> bytes_;
  bool utf8_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_LOCALE_GLYPHS_H_
