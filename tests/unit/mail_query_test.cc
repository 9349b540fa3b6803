// The e-mail addresses picked out of card text, and the lines a mail
// program's query reads.
#include "formats/mail_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "store/card_store.h"
#include "support/cards.h"

namespace quillbox {
namespace {

using testing::MakeRecord;

TEST(MailQueryTest, AddressesAreTheWordsThatAreMailboxes) {
  using Found = std::vector<std::string_view>;
  const struct {
    std::string_view text;
    Found found;
  } cases[] = {
      {"anna@acme.com", {"anna@acme.com"}},
      {"E-mail: Anna <anna.smith+cards@mail.acme.co.uk>, work",
       {"anna.smith+cards@mail.acme.co.uk"}},
      {"a@b.org;c@d.org (home).", {"a@b.org", "c@d.org"}},
      {"write to bo@x-y.net.", {"bo@x-y.net"}},
      // Handles, hosts without a dot and broken names are not mailboxes.
      {"@anna bob@localhost a@-x.org a@x..org .a@x.org a..b@x.org", {}},
      {"jos\x82@acme.com @ x@ @y.org", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmailAddresses(c.text), c.found) << c.text;
  }
}

TEST(MailQueryTest, OneLineAnAddressWithTheHeadingAndCode) {
  const struct {
    std::string record;
    std::string lines;
  } cases[] = {
      {MakeRecord("M\x81ller, Anna", " ", "G1", "anna@acme.com",
                  "anna@home.org, anna@acme.com"),
       "anna@acme.com\tM\u00FCller, Anna\tG1\n"
       "anna@home.org\tM\u00FCller, Anna\tG1\n"},
      {MakeRecord("Bo", " ", "", "", "", "", "bo@x.org"), "bo@x.org\tBo\n"},
      // An empty heading would move the code into the name's place.
      {MakeRecord("", " ", "G1", "a@b.org"), "a@b.org\n"},
      {MakeRecord("a@b.org"), "a@b.org\ta@b.org\n"},
      {MakeRecord("Bo", " ", "a@b.c"), ""},  // a code is no address
  };
  for (const auto& c : cases) {
    std::string out;
    const int count = AppendMailQueryLines(
        Record(c.record.data(), kRecordLength), out);
    EXPECT_EQ(out, c.lines);
    EXPECT_EQ(count, std::count(out.begin(), out.end(), '\n'));
  }
}

}  // namespace
}  // namespace quillbox
