#include "formats/vcard_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillbox {
namespace {

TEST(CardLineTest, TellsNumbersAndAddressesFromTheRest) {
  struct Case {
    std::string_view text;
    int index;  // 0 to 3
    LineKind kind;
    std::string_view label;
    std::string_view value;
    // In the order expected: home or work first, then the device. A label that names no device
    // gives voice, and a repeated word counts once, so "Home Phone Home" is home and voice. A
    // number without a label has no types.
    std::vector<std::string_view> types;
  };
  constexpr LineKind kTel = LineKind::kTel;
  // Label and value together are always the whole text, with the label keeping its punctuation and
  // blanks. Six digits are enough for a number, as in 123456.
  const Case cases[] = {
      {"+96123456789", 1, kTel, "", "+96123456789", {}},
      {"(555) 010-0100", 1, kTel, "", "(555) 010-0100", {}},
      {"030 / 12 34 56", 2, kTel, "", "030 / 12 34 56", {}},
      {"Tel: 555-0100", 1, kTel, "Tel: ", "555-0100", {"voice"}},
      {"ph. 0044 20 7946", 1, kTel, "ph. ", "0044 20 7946", {"voice"}},
      {"MOBILE 07700 900123", 2, kTel, "MOBILE ", "07700 900123", {"cell"}},
      {"Work Fax: 1.555.0100",
       1,
       kTel,
       "Work Fax: ",
       "1.555.0100",
       {"work", "fax"}},
      {"Home Phone Home: 123456",
       1,
       kTel,
       "Home Phone Home: ",
       "123456",
       {"home", "voice"}},
      {"Cell.:+1 555 0100", 3, kTel, "Cell.:", "+1 555 0100", {"cell"}},
      // Five digits, a date, a word that is no label, an extension, a
      // number inside text: no number.
      {"555-01", 1, LineKind::kNote, "", "555-01", {}},
      {"12.05.1990", 1, LineKind::kNote, "", "12.05.1990", {}},
      {"1990-05-12", 2, LineKind::kNote, "", "1990-05-12", {}},
      {"5/12/90", 2, LineKind::kNote, "", "5/12/90", {}},
      {"Call 555-0100", 1, LineKind::kNote, "", "Call 555-0100", {}},
      {"555-0100 ext 12", 2, LineKind::kNote, "", "555-0100 ext 12", {}},
      {"Phil 555-0100", 0, LineKind::kOrg, "", "Phil 555-0100", {}},
      {"Tel:", 3, LineKind::kAdr, "", "Tel:", {}},
      // A date's runs are not a date once there are more or fewer of them.
      {"1990-05-12-7", 1, kTel, "", "1990-05-12-7", {}},
      {"lee.ames+x@mail.example.org",
       0,
       LineKind::kEmail,
       "",
       "lee.ames+x@mail.example.org",
       {}},
      {"lee@localhost", 3, LineKind::kAdr, "", "lee@localhost", {}},
      {"a b@example.org", 2, LineKind::kNote, "", "a b@example.org", {}},
      {"https://example.org/a?b",
       1,
       LineKind::kUrl,
       "",
       "https://example.org/a?b",
       {}},
      {"WWW.example.org", 3, LineKind::kUrl, "", "WWW.example.org", {}},
      {"www.", 2, LineKind::kNote, "", "www.", {}},
      {"Acme; Dental", 0, LineKind::kOrg, "", "Acme; Dental", {}},
      {"12 Elm St", 3, LineKind::kAdr, "", "12 Elm St", {}},
      {"", 0, LineKind::kEmpty, "", "", {}},
  };
  for (const Case& c : cases) {
    const CardLine line = ClassifyLine(c.text, c.index);
    EXPECT_EQ(line.kind, c.kind) << c.text;
    // For an empty line only the kind is compared.
    if (line.kind == LineKind::kEmpty) continue;
    EXPECT_EQ(line.label, c.label) << c.text;
    EXPECT_EQ(line.value, c.value) << c.text;
    EXPECT_EQ(line.types, c.types) << c.text;
  }
}

}  // namespace
}  // namespace quillbox
