// Finding cards: the longest text found in a whole chunk at once, and each
// record it lands in checked field by field.
#include "formats/card_search.h"

#include <algorithm>
#include <cstdint>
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

bool Contains(std::string_view field, std::string_view text) {
  return memmem(field.data(), field.size(), text.data(), text.size()) !=
         nullptr;
}

}  // namespace

CardMatcher::CardMatcher(std::vector<std::string> texts, bool exact)
    : texts_(std::move(texts)) {
  std::array<bool, 256> written_by_expansion{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    full_fold_[b] = exact ? std::string(1, byte)
                          : std::string(SearchFold(static_cast<uint8_t>(b)));
    fold_[b] = full_fold_[b].size() == 1 ? full_fold_[b][0] : byte;
    if (full_fold_[b].size() == 1) continue;
    expanding_.push_back(byte);
    for (char c : full_fold_[b])
      written_by_expansion[static_cast<uint8_t>(c)] = true;
  }
  for (std::string& text : texts_) {
    std::string folded;
    for (char c : text) folded += full_fold_[static_cast<uint8_t>(c)];
    text = std::move(folded);
  }
  std::stable_sort(texts_.begin(), texts_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
  for (const std::string& text : texts_) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() &&
          !written_by_expansion[static_cast<uint8_t>(text[i])])
        continue;
      if (i - start > expanded_anchor_.size()) {
        expanded_anchor_ = text.substr(start, i - start);
      }
      start = i + 1;
    }
  }
}

bool CardMatcher::Expands(std::string_view bytes) const {
  return std::any_of(expanding_.begin(), expanding_.end(), [&](char byte) {
    return std::memchr(bytes.data(), byte, bytes.size()) != nullptr;
  });
}

bool CardMatcher::Matches(const char* record, const char* folded_record) {
  const bool in_full = Expands({record, kRecordLength});
  for (const std::string& text : texts_) {
    bool found = false;
    for (const CardColumn& column : kCardColumns) {
      if (column.offset == kMarkOffset) continue;
      std::string_view field =
          TrimPadding({(in_full ? record : folded_record) + column.offset,
                       static_cast<size_t>(column.width)});
      if (in_full) {
        field_.clear();
        for (char c : field) field_ += full_fold_[static_cast<uint8_t>(c)];
        field = field_;
      }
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
  const std::string_view anchor = texts_.empty() ? std::string_view()
                                  : Expands({records.data(), records.size()})
                                      ? expanded_anchor_
                                      : texts_.front();
  if (anchor.empty()) {
    for (size_t r = 0; r < count; ++r) {
      if (Matches(records.data() + r * kRecordLength,
                  start + r * kRecordLength)) {
        found.push_back(r);
      }
    }
    return;
  }
  // Only a record holding the anchor can match; any hit in padding or
  // across two fields just costs that one record's check.
  size_t from = 0;
  while (from < folded_.size()) {
    const void* hit = memmem(start + from, folded_.size() - from, anchor.data(),
                             anchor.size());
    if (hit == nullptr) break;
    const size_t r =
        static_cast<size_t>(static_cast<const char*>(hit) - start) /
        kRecordLength;
    if (Matches(records.data() + r * kRecordLength, start + r * kRecordLength))
      found.push_back(r);
    from = (r + 1) * kRecordLength;
  }
}

}  // namespace quillbox
