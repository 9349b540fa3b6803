// Owns bringing one field of outside text onto a card: UTF-8 composed, each
// character to its code page 437 byte, and what is done with the rest
// (control characters, characters without a byte, text too long), so that
// every reader of other programs' files stores text the same way.
#ifndef QUILLBOX_FORMATS_FIELD_TEXT_H_
#define QUILLBOX_FORMATS_FIELD_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

struct FieldTextRules {
  bool truncate = false;  // cut text to the field's width instead of refusing
  bool lossy = false;     // write characters without a byte in a plain form
};

struct FieldText {
  size_t length = 0;      // bytes written
  bool cut = false;       // text past the width was cut off
  int64_t replaced = 0;   // characters written in another form, or dropped
  int64_t unwritten = 0;  // of those, written as "?": they have no form
  // Why the text cannot be stored as it is; empty when it can.
  std::string problem;
};

// The most bytes of one field's text a reader needs to keep: anything longer
// is too long for any field, however it is written.
inline constexpr size_t kMostFieldText = size_t{16} << 10;

// Writes `text` (UTF-8) as card bytes at the front of `out`, whose size is
// the field's width. `overlong` says that the reader stopped keeping the
// text at kMostFieldText bytes. The glyphs export writes (☺ for byte 1, ␀ for
// byte 0) come back as their bytes.
FieldText EncodeFieldText(std::string_view text, std::span<char> out,
                          FieldTextRules rules, bool overlong = false);

// `c` as a message names it: "ø" (U+00F8), a control character by its
// name or number.
std::string NameCharacter(char32_t c);

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_FIELD_TEXT_H_
