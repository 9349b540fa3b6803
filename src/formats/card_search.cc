// Finding cards: the longest text found in a whole chunk at once, and each
// record it lands in checked field by field.
#include "formats/card_search.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/card_text.h"
#include "store/card_store.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

void Fold(const std::array<char, 256>& fold, const char* in, size_t size,
          char* out) {
  for (size_t i = 0; i < size; ++i) out[i] = fold[static_cast<uint8_t>(in[i])];
}

bool Contains(std::string_view field, const std::string& text) {
  return memmem(field.data(), field.size(), text.data(), text.size()) !=
         nullptr;
}

}  // namespace

CardMatcher::CardMatcher(std::vector<std::string> texts, bool exact)
    : texts_(std::move(texts)) {
  for (int b = 0; b < 256; ++b) {
    fold_[b] =
        static_cast<char>(exact ? b : SearchFold(static_cast<uint8_t>(b)));
  }
  for (std::string& text : texts_) {
    Fold(fold_, text.data(), text.size(), text.data());
  }
  std::stable_sort(texts_.begin(), texts_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
}

bool CardMatcher::Matches(const char* folded_record) const {
  for (const std::string& text : texts_) {
    bool found = false;
    for (const CardColumn& column : kCardColumns) {
      if (column.offset == kMarkOffset) continue;
      std::string_view field = TrimPadding(
          {folded_record + column.offset, static_cast<size_t>(column.width)});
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
  folded_.resize(records.size());
  Fold(fold_, records.data(), records.size(), folded_.data());
  const size_t count = records.size() / kRecordLength;
  const char* const start = folded_.data();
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
  while (from < folded_.size()) {
    const void* hit = memmem(start + from, folded_.size() - from, anchor.data(),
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
