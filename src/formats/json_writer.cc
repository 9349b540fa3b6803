// Cards as JSON objects, one a line, each field as text.
#include <string>
#include <string_view>

#include "formats/card_text_parts.h"

namespace quillbox {

void AppendJsonCard(Record record, std::string_view before, std::string& out) {
  char text[kMostCardText];
  char* end = PutText(before, text);
  *end++ = '{';
  for (int i = 0; i < kColumnCount; ++i) {
    if (i > 0) *end++ = ',';
    *end++ = '"';
    end = PutText(kCardColumns[i].name, end);
    end = PutText("\":", end);
    end = PutQuotedGlyphs(ExportedBytes(record, i), '\\', end);
  }
  *end++ = '}';
  out.append(text, end);
}

}  // namespace quillbox
