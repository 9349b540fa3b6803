// Owns finding cards by their text: every text must stand in the heading, a
// line or the code, letters matched without regard to case or accents
// (jose finds José), or byte for byte.
#ifndef QUILLBOX_FORMATS_CARD_SEARCH_H_
#define QUILLBOX_FORMATS_CARD_SEARCH_H_

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillbox {

class CardMatcher {
 public:
  // `texts` as code page 437 bytes; an empty one is in every card.
  CardMatcher(std::vector<std::string> texts, bool exact = false);

  // The indexes of the matching records among `records`, a whole number of
  // them, in order, appended to `found`.
  void FindIn(std::span<const char> records, std::vector<size_t>& found);

 private:
  bool Matches(const char* folded_record) const;

  std::array<char, 256> fold_;
  std::vector<std::string> texts_;  // folded, the longest first
  std::vector<char> folded_;        // the records being searched, folded
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_CARD_SEARCH_H_
