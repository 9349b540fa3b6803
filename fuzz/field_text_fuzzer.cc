// Fuzzes one field of outside text onto a card. The first byte picks the
// rules and the field's width; the rest is the text. Whatever the text, the
// bytes stay inside the field, a field stored as it is comes back unchanged
// from its own glyphs, and a lossy one has a problem only for bytes that are
// not UTF-8 or a length beyond the width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "formats/card_text.h"
#include "formats/field_text.h"
#include "fuzz_source.h"

namespace quillbox::fuzz {

void FuzzText(uint8_t choice, std::string_view text) {
  FieldTextRules rules;
  rules.truncate = (choice & 1) != 0;
  rules.lossy = (choice & 2) != 0;
  const size_t width = (choice >> 2) + 1;
  // Room past the width, so that a write beyond it shows.
  std::string out(width + 8, '\x55');
  FieldText field =
      EncodeFieldText(text, std::span<char>(out.data(), width), rules);
  Check(field.length <= width);
  Check(out.substr(width) == std::string(8, '\x55'));
  if (!field.problem.empty()) return;
  Check(!field.cut || rules.truncate);

  std::string glyphs;
  AppendGlyphs(std::string_view(out.data(), field.length), glyphs);
  std::string again(width, ' ');
  FieldText back = EncodeFieldText(glyphs, again, {});
  Check(back.problem.empty() && back.replaced == 0);
  Check(again.substr(0, back.length) == out.substr(0, field.length));
}

}  // namespace quillbox::fuzz
