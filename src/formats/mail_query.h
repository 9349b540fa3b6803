// Owns the answer that mail programs read from an address query command:
// a line of its own first, then one line a found e-mail address.
#ifndef QUILLBOX_FORMATS_MAIL_QUERY_H_
#define QUILLBOX_FORMATS_MAIL_QUERY_H_

#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"

namespace quillbox {

// The e-mail addresses that stand in `text` (card bytes) as words of their
// own, as in "Anna <anna@example.org>, work", in order.
std::vector<std::string_view> EmailAddresses(std::string_view text);

// Appends "address<TAB>heading<TAB>code" for each e-mail address in the
// card's heading and lines, the heading and code in UTF-8; how many.
int AppendMailQueryLines(Record record, std::string& out);

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_MAIL_QUERY_H_
