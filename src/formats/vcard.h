// Owns the vCard syntax, without cards: reading contacts property by
// property from a stream (2.1, 3.0 and 4.0 as programs write them), and the
// escaping and line folding of the text we write.
#ifndef QUILLBOX_FORMATS_VCARD_H_
#define QUILLBOX_FORMATS_VCARD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"

namespace quillbox {

// A value longer than this is kept only this far, and marked cut: no card
// field takes more, and a photo must not fill memory.
inline constexpr size_t kMostVcardValue = size_t{64} << 10;

inline constexpr int kUnranked = 1 << 30;

struct VcardProperty {
  int64_t line = 0;
  std::string group;               // "item1" of "item1.TEL", as written
  std::string name;                // upper case
  std::vector<std::string> types;  // lower case, from TYPE= and bare names
  // PREF=n's n, 1 for TYPE=pref or 2.1's bare PREF; lower is preferred.
  int rank = kUnranked;
  bool uri = false;  // VALUE=uri: "tel:..." rather than text
  // Unfolded and in UTF-8 (quoted-printable and CHARSET undone), its
  // backslash escapes still in place.
  std::string value;
  bool cut = false;  // longer than kMostVcardValue
};

struct VcardProblem {
  int64_t line;
  std::string property;  // empty where the line has none
  std::string message;
};

class VcardReader {
 public:
  // Only the properties that `wanted` names (given the upper-case name)
  // reach `take`; the values of the rest are read past, never held.
  using Wanted = std::function<bool(std::string_view name)>;
  using Take = std::function<void(const VcardProperty&)>;

  VcardReader(TextSource& source, Wanted wanted);
  ~VcardReader();
  VcardReader(const VcardReader&) = delete;
  VcardReader& operator=(const VcardReader&) = delete;

  // Hands each wanted property of the next contact to `take`; false at the
  // end of the input. A fault is noted in problems() and reading goes on.
  bool NextCard(const Take& take);
  const std::vector<VcardProblem>& problems() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Splits at `separator` outside double quotes, as parameters and maps are.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view text,
                                                 char separator);

// The lower-case copy: "A" to "Z" made small, as vCard types are compared.
std::string LowerCase(std::string_view text);

// A value's parts between unescaped `separator`s (0: the whole value as
// one), each with \\ \, \; \: and \n undone. A backslash before anything
// else stays as it is, as 2.1 values hold them.
std::vector<std::string> VcardComponents(std::string_view value,
                                         char separator);

// Text escaped as a vCard value: backslash, comma, semicolon, line break.
void AppendVcardEscaped(std::string_view text, std::string& out);
// The same at `to`, which has room for twice the text; returns its end.
char* PutVcardEscaped(std::string_view text, char* to);

inline constexpr size_t kVcardLineOctets = 75;

// One content line and its CRLF, folded so that no line is longer than 75
// octets and no UTF-8 character is split.
void AppendVcardLine(std::string_view line, std::string& out);

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_VCARD_H_
