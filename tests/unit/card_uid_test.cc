#include "formats/card_uid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/vcard_cards.h"
#include "support/cards.h"

namespace quillbox {
namespace {

using testing::MakeRecord;

TEST(Sha1Test, GivesTheRfcDigestsFedInAnyPieces) {
  struct Case {
    std::string text;
    std::string digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55, 56 and 64 bytes: the length just fits, just does not, a block.
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexOf(Sha1Of(c.text)), c.digest) << c.text.size() << " bytes";
    for (size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{65}}) {
      Sha1 sha1;
      for (size_t at = 0; at < c.text.size(); at += piece) {
        sha1.Add(std::string_view(c.text).substr(at, piece));
      }
      EXPECT_EQ(HexOf(sha1.Finish()), c.digest)
          << c.text.size() << " bytes, " << piece << " a piece";
    }
  }
}

TEST(Sha1Test, ProcessorsInstructionsGiveWhatThePortableFormDoes) {
  // Where this processor has none, both are the portable form.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::array<uint8_t, 64> block;
    for (uint8_t& byte : block) byte = static_cast<uint8_t>(random());
    std::array<uint32_t, 5> state;
    for (uint32_t& word : state) word = static_cast<uint32_t>(random());
    std::array<uint32_t, 5> portable = state;
    Sha1Compress(block.data(), state);
    Sha1CompressPortable(block.data(), portable);
    ASSERT_EQ(state, portable) << "round " << round;
  }
}

TEST(NameUuidTest, IsVersionFiveOfTheNamespaceAndName) {
  // The DNS namespace and www.example.com, as RFC 9562 works it out.
  const Uuid dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(UuidText(NameUuid(dns, "www.example.com")),
            "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

// The UID of each contact of an export, in order.
std::vector<std::string> Uids(const std::vector<std::string>& records) {
  VcardCardWriter writer(std::nullopt);
  std::string out;
  for (const std::string& record : records) {
    writer.Card(Record(record.data(), kRecordLength), out);
  }
  std::vector<std::string> uids;
  for (size_t at = out.find("\r\nUID:"); at != std::string::npos;
       at = out.find("\r\nUID:", at + 1)) {
    const size_t start = at + 6;
    uids.push_back(out.substr(start, out.find("\r\n", start) - start));
  }
  EXPECT_EQ(uids.size(), records.size());
  return uids;
}

TEST(CardUidTest, FollowsTheHeadingAndItsRankOnly) {
  const std::vector<std::string> uids =
      Uids({MakeRecord("Lee"), MakeRecord("Ames", "X", "c", "1"),
            MakeRecord("Lee", " ", "", "a"), MakeRecord("Lee")});
  // Python's uuid.uuid5 of the namespace and "Lee\n1".
  EXPECT_EQ(uids[0], "quillbox-c4421889-e534-5a7c-aadd-e8dbbaaeef32");
  EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), 4u);

  // Other lines, code and mark, cards of other headings moved: the same.
  EXPECT_EQ(Uids({MakeRecord("Ames"), MakeRecord("Lee", "X", "zz", "b", "c"),
                  MakeRecord("Lee", " ", "", "q"), MakeRecord("Lee")}),
            (std::vector<std::string>{uids[1], uids[0], uids[2], uids[3]}));
  // The padding is no part of the heading.
  EXPECT_EQ(Uids({std::string("Ames") + std::string(252, '\0')})[0], uids[1]);
  // The heading is the name, case and all.
  EXPECT_NE(Uids({MakeRecord("lee")})[0], uids[0]);
}

}  // namespace
}  // namespace quillbox
