// The fuzzers of outside text: their entry, and text handed to a reader
// `step` bytes at a time, so that the fuzzer finds what goes wrong where a
// token crosses a read.
#ifndef QUILLBOX_FUZZ_FUZZ_SOURCE_H_
#define QUILLBOX_FUZZ_FUZZ_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"

namespace quillbox::fuzz {

class StepSource : public quillbox::TextSource {
 public:
  StepSource(std::string_view text, size_t step) : text_(text), step_(step) {}
  size_t Read(std::span<char> out) override {
    const size_t n = std::min({out.size(), step_, text_.size()});
    std::copy_n(text_.data(), n, out.data());
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  size_t step_;
};

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The cards of `text` (at most 64), or nothing where it has a problem.
inline std::optional<std::vector<std::string>> ReadAll(
    std::string_view text, size_t step, const ImportOptions& options) {
  constexpr size_t kMostCards = 64;
  StepSource source(text, step);
  CardReader reader(source, options);
  std::vector<std::string> cards;
  std::string record(kRecordLength, '\0');
  while (cards.size() < kMostCards &&
         reader.Next(
             std::span<char, kRecordLength>(record.data(), kRecordLength))) {
    cards.push_back(record);
  }
  Check(reader.problem_count() >=
        static_cast<int64_t>(reader.problems().size()));
  if (reader.problem_count() > 0) return std::nullopt;
  return cards;
}

// What an export keeps of a record: each field but the mark without its
// padding, padded with spaces again by the import.
inline std::string Unpadded(std::string record) {
  for (const CardColumn& column : kCardColumns) {
    if (column.width == 1) continue;  // the mark goes out as it is
    std::string_view field(record.data() + column.offset, column.width);
    const size_t kept = TrimPadding(field).size();
    std::fill_n(record.begin() + column.offset + kept, column.width - kept,
                ' ');
  }
  return record;
}

// What each fuzzer of outside text defines: `choice`, the input's first
// byte, picks the options; `text` is the rest.
void FuzzText(uint8_t choice, std::string_view text);

}  // namespace quillbox::fuzz

// The one fuzz target of the program that includes this header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) {
    quillbox::fuzz::FuzzText(
        data[0],
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  }
  return 0;
}

#endif  // QUILLBOX_FUZZ_FUZZ_SOURCE_H_
