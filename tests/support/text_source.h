// Test support: text handed to a reader a few bytes at a time, so that
// every token crosses a chunk boundary somewhere.
#ifndef QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_
#define QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/card_text.h"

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

// Every card a reader makes of `text`, and the problems it lists.
struct ReadResult {
  std::vector<std::string> cards;
  std::vector<std::string> problems;  // those listed, of problem_count
  int64_t problem_count = 0;
};

inline ReadResult ReadCards(std::string text, const ImportOptions& options,
                            size_t step) {
  StringSource source(std::move(text), step);
  CardReader reader(source, options);
  ReadResult result;
  std::string record(kRecordLength, '\0');
  while (reader.Next(
      std::span<char, kRecordLength>(record.data(), kRecordLength))) {
    result.cards.push_back(record);
  }
  result.problems = reader.problems();
  result.problem_count = reader.problem_count();
  return result;
}

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_TEXT_SOURCE_H_
