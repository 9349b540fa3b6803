// The glyphs a locale's character set has, through iconv.
#include "terminal/locale_glyphs.h"

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "text/cp437.h"

namespace quillbox {
namespace {

bool IsUtf8Name(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" ||
         codeset == "utf8";
}

// `code_point` in the set `converter` writes; empty where it has none.
std::string Encode(iconv_t converter, char32_t code_point) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in_buffer[4] = {static_cast<char>(code_point & 0xFF),
                       static_cast<char>((code_point >> 8) & 0xFF),
                       static_cast<char>((code_point >> 16) & 0xFF),
                       static_cast<char>(code_point >> 24)};
  char* in = in_buffer;
  size_t in_left = sizeof in_buffer;
  char out_buffer[16];
  char* out = out_buffer;
  size_t out_left = sizeof out_buffer;
  if (iconv(converter, &in, &in_left, &out, &out_left) ==
      static_cast<size_t>(-1)) {
    return "";
  }
  // A set with shift states would need its reset too; none is worth it.
  std::string bytes(out_buffer, sizeof out_buffer - out_left);
  if (iconv(converter, nullptr, nullptr, &out, &out_left) != 0) return "";
  return bytes;
}

}  // namespace

LocaleGlyphs::LocaleGlyphs(std::string_view codeset)
    : utf8_(IsUtf8Name(codeset)) {
  if (utf8_) {
    for (int byte = 0; byte < 256; ++byte) {
      AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(byte)), bytes_[byte]);
    }
    return;
  }
  iconv_t converter = iconv_open(std::string(codeset).c_str(), "UTF-32LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    // A set iconv does not know: ASCII, which every terminal shows.
    for (int byte = 0x20; byte < 0x7F; ++byte) {
      bytes_[byte] = std::string(1, static_cast<char>(byte));
    }
    return;
  }
  for (int byte = 0; byte < 256; ++byte) {
    char32_t code_point = Cp437ToUnicode(static_cast<uint8_t>(byte));
    // A control code is never a glyph, whatever the set says.
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
      continue;
    }
    bytes_[byte] = Encode(converter, code_point);
  }
  iconv_close(converter);
}

}  // namespace quillbox
