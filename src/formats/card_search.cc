// Finding cards: the longest text found in a whole chunk at once, and each
// record it lands in checked field by field.
#include "formats/card_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/card_text.h"
#include "store/card_store.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

// Searches a chunk of records by folding it once, byte for byte, and looking for one anchor text
// with memmem. The constructor prepares the folds, the folded texts and the anchors; FindIn folds
// the chunk, jumps from hit to hit and lets Matches decide on each record hit. Bytes that fold to
// several letters cannot be shown in the byte-for-byte copy, so chunks holding one use a different
// anchor, and records holding one are folded again in full. The buffers are members reused between
// calls, so one matcher serves one search at a time.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Eight ASCII bytes with a to z made capitals.
uint64_t Capitals(uint64_t bytes) {
  const uint64_t from_a = bytes + kOnes * (0x80 - 'a');
  const uint64_t past_z = bytes + kOnes * (0x80 - 'z' - 1);
  return bytes ^ ((from_a & ~past_z & kHighBits) >> 2);
}

// The table's fold; where it folds ASCII to capitals, eight bytes at a
// time, with the table only for the bytes from 128 up (few in a card file).
void Fold(const std::array<char, 256>& fold, bool ascii_capitals,
          const char* in, size_t size, char* out) {
  size_t i = 0;
  if (ascii_capitals) {
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, in + i, 8);
      uint64_t high = word & kHighBits;
      const uint64_t folded = Capitals(word & ~kHighBits);
      std::memcpy(out + i, &folded, 8);
      for (; high != 0; high &= high - 1) {
        const int bits = std::endian::native == std::endian::little
                             ? std::countr_zero(high)
                             : std::countl_zero(high);
        const size_t k = i + static_cast<size_t>(bits / 8);
        // Read from `in` again, because the word just stored in `out` has lost its high bits.
        out[k] = fold[static_cast<uint8_t>(in[k])];
      }
    }
  }
  // Folds the last bytes short of a full eight, or the whole input where the table is no plain
  // ASCII capitals.
  for (; i < size; ++i) out[i] = fold[static_cast<uint8_t>(in[i])];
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
    // A byte that expands stands for itself here, which keeps the folded copy as long as the
    // records, so offsets in both agree.
    fold_[b] = full_fold_[b].size() == 1 ? full_fold_[b][0] : byte;
    if (full_fold_[b].size() == 1) continue;
    expanding_.push_back(byte);
    for (char c : full_fold_[b])
      written_by_expansion[static_cast<uint8_t>(c)] = true;
  }
  identity_ = ascii_capitals_ = true;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    identity_ = identity_ && fold_[b] == byte;
    const char capital = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : byte;
    ascii_capitals_ = ascii_capitals_ && (b >= 0x80 || fold_[b] == capital);
  }
  for (std::string& text : texts_) {
    std::string folded;
    for (char c : text) folded += full_fold_[static_cast<uint8_t>(c)];
    text = std::move(folded);
  }
  // Puts the longest text in front, where FindIn takes it as the anchor.
  std::stable_sort(texts_.begin(), texts_.end(),
                   [](const std::string& a, const std::string& b) {
                     return a.size() > b.size();
                   });
  for (const std::string& text : texts_) {
    size_t start = 0;
    // Runs one step past the end so that the last piece is closed too. If S were the one letter
    // marked, STRASSE would split into TRA and E, and TRA would be kept. A text made wholly of
    // marked letters yields no piece.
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
  // One expanding byte anywhere makes the whole record be read from its raw bytes; otherwise the
  // copy already folded is enough.
  const bool in_full = Expands({record, kRecordLength});
  for (const std::string& text : texts_) {
    bool found = false;
    for (const CardColumn& column : kCardColumns) {
      if (column.offset == kMarkOffset) continue;
      // Padding is cut before the search, so a text ending in a space does not match the blanks
      // after a shorter field.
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
  const char* start = records.data();
  if (!identity_) {
    folded_.resize(records.size());
    Fold(fold_, ascii_capitals_, records.data(), records.size(),
         folded_.data());
    start = folded_.data();
  }
  const size_t count = records.size() / kRecordLength;
  // A chunk with an expanding byte shows ß unchanged in the folded copy, so the whole of STRASSE
  // could be missed there; a piece free of letters that expansions write still shows.
  const std::string_view anchor = texts_.empty() ? std::string_view()
                                  : Expands({records.data(), records.size()})
                                      ? expanded_anchor_
                                      : texts_.front();
  // Without an anchor there is nothing to jump to, so each record is checked: when no texts were
  // given, when the longest is empty, or when expansions could write all their letters.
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
  while (from < records.size()) {
    const void* hit = memmem(start + from, records.size() - from,
                             anchor.data(), anchor.size());
    if (hit == nullptr) break;
    const size_t r =
        static_cast<size_t>(static_cast<const char*>(hit) - start) /
        kRecordLength;
    if (Matches(records.data() + r * kRecordLength, start + r * kRecordLength))
      found.push_back(r);
    // Going on at the next record adds a record once, however many hits it holds, and keeps the
    // indexes in order.
    from = (r + 1) * kRecordLength;
  }
}

}  // namespace quillbox
