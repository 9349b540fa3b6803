// Owns what a card's lines are to an address book: a telephone number (and
// the types its label gives), an e-mail or a web address, the organisation
// and the street; and the lines again from what a contact holds of them.
#ifndef QUILLBOX_FORMATS_VCARD_LINES_H_
#define QUILLBOX_FORMATS_VCARD_LINES_H_

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/vcard.h"

namespace quillbox {

inline constexpr int kCardLines = 4;

// Beside the standard properties, the four lines as the card has them (a
// line break between two): with it the default import gives back each line
// byte for byte.
inline constexpr std::string_view kLinesProperty = "X-QUILLBOX-LINES";

enum class LineKind { kEmpty, kTel, kEmail, kUrl, kOrg, kAdr, kNote };

// What one line goes out as. `value` and `label` point into the line.
struct CardLine {
  LineKind kind = LineKind::kEmpty;
  std::string_view label;               // before a number: "Mobile: "
  std::string_view value;               // the number, or the whole line
  std::vector<std::string_view> types;  // of a number: "cell", "work"
};

// Line `index` (0 to 3) as the default import would read it back: line 1
// as ORG and line 4 as ADR unless it is a number or an address; NOTE else.
CardLine ClassifyLine(std::string_view text, int index);

// A telephone number: at least 6 digits with only + ( ) - . / and spaces
// between them, not a date, after an optional label (Tel, Phone, Ph, Mobile,
// Mob, Cell, Fax, Work, Home, in any case, with "." or ":").
std::optional<CardLine> PhoneLine(std::string_view text);

// The text between line breaks ("\n"), an empty piece where two meet.
std::vector<std::string> SplitLines(std::string_view text);

// The properties of one contact that its lines went into, and the lines
// again: those that the lines property holds, each replaced where its
// property has changed since (a label stays before a changed number).
class CardLinesReader {
 public:
  using TextOf = std::function<std::string(const VcardProperty&)>;

  static bool Wants(std::string_view name);
  void Clear();
  void Take(const VcardProperty& property);

  // Nothing when the contact has no lines property, or no longer as many
  // properties of each kind as its lines: then the default map reads it.
  std::optional<std::array<std::string, kCardLines>> Lines(
      const TextOf& text_of) const;
  const VcardProperty& lines_property() const { return lines_; }

 private:
  bool has_lines_ = false;
  VcardProperty lines_;
  // Per kind, in the contact's order.
  std::array<std::vector<VcardProperty>, 7> taken_;
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_VCARD_LINES_H_
