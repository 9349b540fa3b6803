// Owns finding cards by their text: every text must stand in the heading, a
// line or the code, the letters a to z matched without regard to case.
#ifndef QUILLBOX_COMMANDS_CARD_SEARCH_H_
#define QUILLBOX_COMMANDS_CARD_SEARCH_H_

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillbox {

class CardMatcher {
 public:
  // `texts` as code page 437 bytes; an empty one is in every card.
  explicit CardMatcher(std::vector<std::string> texts);

  // The indexes of the matching records among `records`, a whole number of
  // them, in order, appended to `found`.
  void FindIn(std::span<const char> records, std::vector<size_t>& found);

 private:
  bool Matches(const char* upper_record) const;

  std::vector<std::string> texts_;  // upper-cased, the longest first
  std::vector<char> upper_;         // the records being searched, upper-cased
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_CARD_SEARCH_H_
