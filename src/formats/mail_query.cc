// Mail query lines: the addresses picked out of a card's text as a mail
// program would take them.
#include "formats/mail_query.h"

#include <algorithm>
#include <cstdint>

#include "store/card_store.h"

namespace quillbox {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// What may stand in the part before "@" without quotes (RFC 5322's atext).
bool IsLocalCharacter(char c) {
  return IsAsciiAlnum(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

// What ends a word around an address in text a person wrote.
bool IsSeparator(char c) {
  return static_cast<uint8_t>(c) <= ' ' ||
         std::string_view(",;:<>()[]\"").find(c) != std::string_view::npos;
}

bool IsDomain(std::string_view domain) {
  int labels = 0;
  while (true) {
    const size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(),
                     [](char c) { return IsAsciiAlnum(c) || c == '-'; })) {
      return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  // A name without a dot is a handle or a host, not a mailbox.
  return labels >= 2;
}

bool IsAddress(std::string_view word) {
  const size_t at = word.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view local = word.substr(0, at);
  return local.front() != '.' && local.back() != '.' &&
         local.find("..") == std::string_view::npos &&
         std::all_of(local.begin(), local.end(), IsLocalCharacter) &&
         IsDomain(word.substr(at + 1));
}

}  // namespace

std::vector<std::string_view> EmailAddresses(std::string_view text) {
  std::vector<std::string_view> found;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    // The full stop that ends a sentence is not the address's.
    while (!word.empty() && word.back() == '.') word.remove_suffix(1);
    if (IsAddress(word)) found.push_back(word);
    i = end;
  }
  return found;
}

int AppendMailQueryLines(Record record, std::string& out) {
  const std::string_view heading =
      TrimPadding({record.data() + kHeadingOffset, kHeadingWidth});
  const std::string_view code =
      TrimPadding({record.data() + kCodeOffset, kCodeWidth});
  std::vector<std::string_view> written;
  for (const CardColumn& column : kCardColumns) {
    if (column.offset == kMarkOffset || column.offset == kCodeOffset) continue;
    const std::string_view field = TrimPadding(
        {record.data() + column.offset, static_cast<size_t>(column.width)});
    for (std::string_view address : EmailAddresses(field)) {
      if (std::find(written.begin(), written.end(), address) != written.end()) {
        continue;
      }
      written.push_back(address);
      out += address;
      // Mail programs split the line at each run of tabs: an empty heading
      // would make the code the name, so it goes out with nothing after it.
      if (!heading.empty()) {
        out += '\t';
        AppendGlyphs(heading, out);
        if (!code.empty()) {
          out += '\t';
          AppendGlyphs(code, out);
        }
      }
      out += '\n';
    }
  }
  return static_cast<int>(written.size());
}

}  // namespace quillbox
