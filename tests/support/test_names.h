// Test support: names of parameterised tests made from their cases' own
// words, so that a test's name is the same in every build.
#ifndef QUILLBOX_TESTS_SUPPORT_TEST_NAMES_H_
#define QUILLBOX_TESTS_SUPPORT_TEST_NAMES_H_

#include <cctype>
#include <string>
#include <string_view>

namespace quillbox::testing {

// "RFC 2426's example: the e-mail" as "RFC2426sExampleTheEMail": letters
// and digits, each word capitalised.
inline std::string TestNameOfWords(std::string_view words) {
  std::string name;
  bool word_start = true;
  for (const char c : words) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0 || u >= 0x80) {
      word_start = c != '\'';
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(u)) : c;
    word_start = false;
  }
  return name;
}

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_TEST_NAMES_H_
