// Test support: text handed to a reader a few bytes at a time, so that
// every token crosses a chunk boundary somewhere.
#ifndef QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_
#define QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_

#include <algorithm>
#include <span>
#include <string>

#include "commands/card_text.h"

namespace quillbox::testing {

class StringSource : public TextSource {
 public:
  explicit StringSource(std::string text, size_t step = 3)
      : text_(std::move(text)), step_(step) {}
  size_t Read(std::span<char> out) override {
    size_t n = std::min({out.size(), step_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t step_;
  size_t at_ = 0;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_
