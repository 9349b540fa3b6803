// Finding cards: the longest text found in a whole chunk at once, and each
// record it lands in checked field by field.
#include "commands/card_search.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/card_text.h"
#include "files/letter_case.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

void UpperCase(const char* in, size_t size, char* out) {
  for (size_t i = 0; i < size; ++i) out[i] = AsciiUpper(in[i]);
}

bool Contains(std::string_view field, const std::string& text) {
  return memmem(field.data(), field.size(), text.data(), text.size()) !=
         nullptr;
}

}  // namespace

CardMatcher::CardMatcher(std::vector<std::string> texts)
    : texts_(std::move(texts)) {
  for (std::string& text : texts_)
    UpperCase(text.data(), text.size(), text.data());
  std::stable_sort(texts_.begin(), texts_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
}

bool CardMatcher::Matches(const char* upper_record) const {
  for (const std::string& text : texts_) {
    bool found = false;
    for (const CardColumn& column : kCardColumns) {
      if (column.offset == kMarkOffset) continue;
      std::string_view field = TrimPadding(
          {upper_record + column.offset, static_cast<size_t>(column.width)});
      if (Contains(field, text)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

void CardMatcher::FindIn(std::span<const char> records,
                         std::vector<size_t>& found) {
  upper_.resize(records.size());
  UpperCase(records.data(), records.size(), upper_.data());
  const size_t count = records.size() / kRecordLength;
  const char* const start = upper_.data();
  if (texts_.empty() || texts_.front().empty()) {
    for (size_t r = 0; r < count; ++r) {
      if (Matches(start + r * kRecordLength)) found.push_back(r);
    }
    return;
  }
  // Only a record holding the longest text can match; any hit in padding or
  // across two fields just costs that one record's check.
  const std::string& anchor = texts_.front();
  size_t from = 0;
  while (from < upper_.size()) {
    const void* hit = memmem(start + from, upper_.size() - from, anchor.data(),
                             anchor.size());
    if (hit == nullptr) break;
    const size_t r =
        static_cast<size_t>(static_cast<const char*>(hit) - start) /
        kRecordLength;
    if (Matches(start + r * kRecordLength)) found.push_back(r);
    from = (r + 1) * kRecordLength;
  }
}

}  // namespace quillbox
