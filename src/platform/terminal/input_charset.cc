// A terminal's character set through iconv.
#include "terminal/input_charset.h"

#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace quillbox {
namespace {

// Turns bytes typed in a character set other than UTF-8 into code points. ForCodeset tries each
// byte from 128 to 255 alone: if none is the mere start of a character, the results become a table
// and the converter is closed. Otherwise the object keeps the converter, and Decode runs it on
// each call.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsUtf8Name(std::string_view codeset) {
  return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" ||
         codeset == "utf8";
}

// `bytes` through `converter`, from its initial state.
InputCharset::Decoded Convert(iconv_t converter, std::string_view bytes) {
  using Status = InputCharset::Status;
  // The converter is reused, so a shift or partial character left by the last call would otherwise
  // change how these bytes read.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in_buffer[InputCharset::kMaxLength];
  size_t in_left = bytes.copy(in_buffer, sizeof in_buffer);
  char* in = in_buffer;
  // Bytes that make two characters overflow this, so iconv fails with E2BIG and the result is
  // kInvalid.
  unsigned char out_buffer[4];  // room for one character only
  char* out = reinterpret_cast<char*>(out_buffer);
  size_t out_left = sizeof out_buffer;
  if (iconv(converter, &in, &in_left, &out, &out_left) ==
      static_cast<size_t>(-1)) {
    return {errno == EINVAL ? Status::kIncomplete : Status::kInvalid};
  }
  if (out_left != 0) return {Status::kIncomplete};  // a shift, no character
  char32_t code_point = out_buffer[0] | (out_buffer[1] << 8) |
                        (out_buffer[2] << 16) |
                        (static_cast<char32_t>(out_buffer[3]) << 24);
  return {Status::kCharacter, code_point};
}

}  // namespace

std::shared_ptr<const InputCharset> InputCharset::ForCodeset(
    std::string_view codeset) {
  if (IsUtf8Name(codeset)) return nullptr;
  // The constructor is private, so make_shared could not call it.
  std::shared_ptr<InputCharset> charset(new InputCharset());
  // Naming the byte order keeps iconv from writing a byte order mark, which would fill Convert's
  // four-byte buffer.
  iconv_t converter = iconv_open("UTF-32LE", std::string(codeset).c_str());
  bool any_high = false;
  if (converter != kNoConverter) {
    for (int byte = 128; byte < 256; ++byte) {
      char c = static_cast<char>(byte);
      Decoded one = Convert(converter, std::string_view(&c, 1));
      if (one.status == Status::kIncomplete) charset->single_byte_ = false;
      charset->high_[byte - 128] =
          one.status == Status::kCharacter ? one.code_point : kNoCharacter;
      // kIncomplete counts too, so a set whose high bytes are only lead bytes is not taken for
      // ASCII.
      any_high = any_high || one.status != Status::kInvalid;
    }
  }
  if (!any_high) {
    // ASCII, or a set iconv cannot read: Latin-1, as terminals send it.
    for (int byte = 128; byte < 256; ++byte) charset->high_[byte - 128] = byte;
    charset->single_byte_ = true;
  }
  if (charset->single_byte_) {
    if (converter != kNoConverter) iconv_close(converter);
  } else {
    charset->converter_ = converter;
  }
  return charset;
}

InputCharset::~InputCharset() {
  // A table-based set still holds kNoConverter here, as ForCodeset closed its converter.
  if (converter_ != kNoConverter) iconv_close(converter_);
}

InputCharset::Decoded InputCharset::Decode(std::string_view bytes) const {
  if (bytes.empty()) return {Status::kIncomplete};
  if (bytes.size() > kMaxLength) return {Status::kInvalid};
  if (single_byte_) {
    auto byte = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() > 1) return {Status::kInvalid};
    if (byte < 0x80) return {Status::kCharacter, byte};
    // Byte 0xE9 (233) reads entry 105, which is U+00E9 in the Latin-1 fallback.
    char32_t code_point = high_[byte - 128];
    if (code_point == kNoCharacter) return {Status::kInvalid};
    return {Status::kCharacter, code_point};
  }
  return Convert(converter_, bytes);
}

}  // namespace quillbox
