// Cards as CSV: a header row, CRLF line ends, quotes only where needed.
#include <string>
#include <string_view>

#include "formats/card_text_parts.h"

namespace quillbox {
namespace {

// Line ends and every other control byte go out as glyphs, so only the
// delimiter and quotes need quotes. Without branches, the compiler
// vectorises it.
bool NeedsQuotes(std::string_view bytes, char delimiter) {
  bool found = false;
  for (char c : bytes) found |= (c == delimiter) | (c == '"');
  return found;
}

}  // namespace

void AppendCsvHeader(char delimiter, std::string& out) {
  for (int i = 0; i < kColumnCount; ++i) {
    if (i > 0) out += delimiter;
    out += kCardColumns[i].name;
  }
  out += "\r\n";
}

void AppendCsvCard(Record record, char delimiter, std::string& out) {
  char text[kMostCardText];
  char* end = text;
  for (int i = 0; i < kColumnCount; ++i) {
    if (i > 0) *end++ = delimiter;
    std::string_view bytes = ExportedBytes(record, i);
    end = NeedsQuotes(bytes, delimiter) ? PutQuotedGlyphs(bytes, '"', end)
                                        : PutGlyphs(bytes, end);
  }
  end = PutText("\r\n", end);
  out.append(text, end);
}

}  // namespace quillbox
