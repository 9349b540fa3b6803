// Owns the program's one rule of letter case: only "a" to "z" have capitals;
// every other byte, the letters of code page 437 included, stays as it is.
#ifndef QUILLBOX_PLATFORM_TEXT_LETTER_CASE_H_
#define QUILLBOX_PLATFORM_TEXT_LETTER_CASE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quillbox {

// Branch-free, so that loops over whole blocks of bytes compile to wide steps.
constexpr uint8_t AsciiUpper(uint8_t c) {
  return static_cast<uint8_t>(c ^ ((static_cast<uint8_t>(c - 'a') < 26) << 5));
}
constexpr char AsciiUpper(char c) {
  return static_cast<char>(AsciiUpper(static_cast<uint8_t>(c)));
}

// The upper-case copy: same length, "a" to "z" made capitals.
inline std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// True when `a` and `b` are one text but for the case of "a" to "z".
constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TEXT_LETTER_CASE_H_
