// Owns finding cards by their text: every text must stand in the heading, a
// line or the code, letters matched without regard to case or accents
// (jose finds José, strasse finds Straße), or byte for byte.
#ifndef QUILLBOX_FORMATS_CARD_SEARCH_H_
#define QUILLBOX_FORMATS_CARD_SEARCH_H_

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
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
  bool Matches(const char* record, const char* folded_record);
  bool Expands(std::string_view bytes) const;

  // Each byte folded to one: what a byte folds to when it folds to several
  // (ß to SS) is found by a full fold of just the records that hold one.
  std::array<char, 256> fold_;
  bool identity_;        // byte for byte: nothing to fold
  bool ascii_capitals_;  // ASCII folded as capitals, a to z and nothing else
  std::array<std::string, 256> full_fold_;
  std::vector<char> expanding_;     // the bytes that fold to several
  std::vector<std::string> texts_;  // folded, the longest first
  // The longest piece of a text that a record folded byte for byte still
  // shows where a full fold would match: no byte that an expansion writes.
  std::string expanded_anchor_;
  std::vector<char> folded_;  // the records being searched, folded
  std::string field_;         // one field folded in full
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_CARD_SEARCH_H_
