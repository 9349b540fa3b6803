/*
 * Tests the vCard reader and writer through small helpers that turn records into readable text and
 * back. Import sends a text through ReadCards and shows each card as one string, while Export
 * sends records through VcardCardWriter. The reading tests compare cards, problems and the report
 * of what was cut; the writing tests compare folding, escaping and whole contacts. The round trips
 * join both halves, and expect each card back apart from its mark and its padding.
 */
#include "formats/vcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"
#include "formats/vcard_cards.h"
#include "store/card_store.h"
#include "support/cards.h"
#include "support/test_names.h"
#include "support/text_source.h"

namespace quillbox {
namespace {

using testing::MakeRecord;
using testing::ReadCards;
using testing::ReadResult;
using testing::StringSource;

// A card as "heading|line1|line2|line3|line4|code", in UTF-8.
std::string Shown(const std::string& record) {
  // Takes the six columns that hold text and leaves out the mark. Padding is trimmed before the
  // bytes become UTF-8, so an empty field shows as nothing between two bars.
  std::string out;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out += '|';
    const CardColumn& column = kCardColumns[i];
    AppendGlyphs(TrimPadding(std::string_view(record.data() + column.offset,
                                              column.width)),
                 out);
  }
  return out;
}

// Sets only the columns. The format is left at its default, and ImportRecords or the test itself
// has to choose vCard.
ImportOptions Mapped(std::string_view columns) {
  ImportOptions options;
  options.columns = ParseColumnMap(columns);
  return options;
}

// The cards of a vCard text; its problems, a line each, as a CardTextError.
std::vector<std::string> ImportRecords(std::string text,
                                       ImportOptions options = {},
                                       size_t step = 3) {
  // The options are a copy, so the format can be set here for every caller. The default step of 3
  // bytes a read makes even short texts arrive in pieces.
  options.format = TextFormat::kVcard;
  ReadResult result = ReadCards(std::move(text), options, step);
  // One problem fails the whole import, even if other cards were read well. The lines are joined
  // in the order they were reported, so a test can compare the complete list with what().
  if (result.problem_count > 0) {
    std::string all;
    for (const std::string& problem : result.problems) {
      all += (all.empty() ? "" : "\n") + problem;
    }
    throw CardTextError(all);
  }
  return result.cards;
}

std::vector<std::string> Import(std::string text, ImportOptions options = {},
                                size_t step = 3) {
  std::vector<std::string> shown;
  for (const std::string& record :
       ImportRecords(std::move(text), options, step))
    shown.push_back(Shown(record));
  return shown;
}

// Without a map the writer chooses a property for each line from its text; with one, each field
// goes to the property named for it. A record must hold at least kRecordLength bytes, because the
// length passed on is that constant and not the size of the string.
std::string Export(const std::vector<std::string>& records,
                   std::optional<VcardMap> map = {}) {
  VcardCardWriter writer(std::move(map));
  std::string out;
  for (const std::string& record : records) {
    writer.Card(Record(record.data(), kRecordLength), out);
  }
  return out;
}

// The cards are written in the form Shown gives. The description also becomes the name of the test
// case, so no two may turn into the same name.
struct ReadCase {
  const char* what;
  std::string text;
  std::vector<std::string> cards;
};

class VcardReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VcardReadTest, GivesTheCardsAPersonWouldWrite) {
  // Byte by byte, and in one piece: every token crosses a read somewhere.
  for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 16}) {
    EXPECT_EQ(Import(GetParam().text, {}, step), GetParam().cards)
        << GetParam().what << ", " << step << " bytes a read";
  }
}

// An address is joined with commas and must fit 50 characters. In the Region contact, street and
// town take 32 with the comma and blank after them; the region's 24 more would make 56, so it is
// left out, but the postcode still fits and brings the field to 37. Thunderbird's address keeps
// its country because it comes to 49. The code field holds five characters, which is why Family
// becomes Famil. For C in the ranking case, TYPE=pref and PREF=1 both rank first, and 666 wins
// because it stands before 888.
INSTANTIATE_TEST_SUITE_P(
    Writers, VcardReadTest,
    ::testing::Values(
        ReadCase{"RFC 2426's example: the preferred e-mail, street and town",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Frank Dawson\r\n"
                 "ORG:Lotus Development Corporation\r\n"
                 "ADR;TYPE=WORK,POSTAL,PARCEL:;;6544 Battleford Drive\r\n"
                 " ;Raleigh;NC;27613-3502;U.S.A.\r\n"
                 "TEL;TYPE=VOICE,MSG,WORK:+1-919-676-9515\r\n"
                 "TEL;TYPE=FAX,WORK:+1-919-676-9564\r\n"
                 "EMAIL;TYPE=INTERNET:fdawson@earthlink.net\r\n"
                 "EMAIL;TYPE=INTERNET,PREF:Frank_Dawson@Lotus.com\r\n"
                 "URL:http://home.earthlink.net/~fdawson\r\nEND:VCARD\r\n",
                 {"Frank Dawson|Lotus Development Corporation|+1-919-676-9515|"
                  "Frank_Dawson@Lotus.com|"
                  "6544 Battleford Drive, Raleigh, NC, 27613-3502|"}},
        ReadCase{"RFC 6350's example: 4.0, PREF=1, quoted types, a tel: URI",
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Simon Perreault\r\n"
                 "N:Perreault;Simon;;;ing. jr,M.Sc.\r\nBDAY:--0203\r\n"
                 "LANG;PREF=1:fr\r\nORG;TYPE=work:Viagenie\r\n"
                 "ADR;TYPE=work;LABEL=\"Suite D2-630: 2875 Laurier\":;"
                 "Suite D2-630;2875 Laurier;\r\n"
                 " Quebec;QC;G1V 2M2;Canada\r\n"
                 "TEL;VALUE=uri;TYPE=\"work,cell,voice,video,text\":tel:+1-418-"
                 "262-6501\r\n"
                 "TEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-418-656-9254;"
                 "ext=102\r\n"
                 "EMAIL;TYPE=work:simon.perreault@viagenie.ca\r\n"
                 "GEO;TYPE=work:geo:46.772673,-71.282945\r\nEND:VCARD\r\n",
                 {"Simon Perreault|Viagenie|+1-418-656-9254;ext=102|"
                  "simon.perreault@viagenie.ca|"
                  "Suite D2-630, 2875 Laurier, Quebec, QC, G1V 2M2|"}},
        ReadCase{"a phone's 2.1: quoted-printable, CHARSET, bare types, a "
                 "soft line break, no FN",
                 "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                 "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3="
                 "B6rg;;;\r\n"
                 "TEL;HOME;VOICE:089 123\r\nTEL;CELL;PREF:0170 555\r\n"
                 "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra="
                 "C3=9Fe 1=0D=0AHof;M=C3=BC=\r\nnchen;;80331;\r\n"
                 "CATEGORIES:Family,Friends\r\nEND:VCARD\r\n",
                 {"J\u00f6rg M\u00fcller||0170 555||"
                  "Hauptstra\u00dfe 1, Hof, M\u00fcnchen, 80331|Famil"}},
        ReadCase{"2.1 in Latin-1, a bare QUOTED-PRINTABLE, a byte-order mark",
                 "\xEF\xBB\xBF"
                 "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                 "FN;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Ren=E9e\r\n"
                 "ORG;CHARSET=ISO-8859-1:Caf\xe9\r\nEND:VCARD\r\n",
                 {"Ren\u00e9e|Caf\u00e9||||"}},
        ReadCase{
            "an address book's: lower case, LF, groups, a fold inside a "
            "UTF-8 character, escapes",
            "begin:vcard\nversion:3.0\nfn:Zo\u00eb \xc3\n \x85ngstr\u00f6m\n"
            "item1.tel;type=cell:555 0101\nitem1.X-ABLabel:_$!<Mobile>!$_\n"
            "item2.EMAIL;type=INTERNET;type=pref:zoe@example.com\n"
            "org:Smith\\, Jones \\; Co\\nLtd;Sales\nend:vcard\n",
            {"Zo\u00eb \u00c5ngstr\u00f6m|Smith, Jones ; Co Ltd, Sales|"
             "555 0101|zoe@example.com||"}},
        ReadCase{
            "a NOTE of up to four lines alone fills the lines; a longer "
            "one does not",
            "BEGIN:VCARD\r\nFN:A\r\nNOTE:one\\n\\nthree\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:B\r\nNOTE:1\\n2\\n3\\n4\\n5\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:C\r\nTEL:1\r\nNOTE:x\r\nEND:VCARD\r\n",
            {"A|one||three||", "B|||||", "C||1|||"}},
        ReadCase{
            "a photo, a key and a contact inside another are read past",
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Pic\r\n"
            "PHOTO;JPEG;ENCODING=BASE64:/9j/4AAQ\r\nSkZJRgAB\r\nAQEASABI\r\n"
            "\r\n"
            "KEY;ENCODING=b:MIICajCCAdOgAwIBAgICBEUwDQYJKoZIhvcNAQEEBQAw\r\n"
            " dzELMAkGA1UEBhMCVVMxLDAqBgNVBAoTI05ldHNjYXBlIENvbW11bmljYX\r\n"
            "AGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nTEL:999\r\nEND:VCARD\r\n"
            "TEL:123\r\nEND:VCARD\r\n",
            {"Pic||123|||"}},
        ReadCase{
            "an address's parts in order, the last three as room allows",
            "BEGIN:VCARD\r\nFN:Gmail\r\nADR;TYPE=HOME:;Crescent moon drive\\n"
            "555-asd\\nNice Area, Albaney, New York 12345\\nUnited States of "
            "America;;;;;\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Thunderbird\r\nADR:;222 Broadway;Suite 100;"
            "New York;NY;10038;USA\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Evolution\r\nADR;TYPE=HOME:PO Box 123;;;"
            "Springfield;;;\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nFN:Region\r\nADR:;;1 Long Street Name;Townsville;"
            "Region of Very Long Name;12345;\r\nEND:VCARD\r\n",
            {"Gmail||||Crescent moon drive, 555-asd, Nice Area, Albaney,|",
             "Thunderbird||||222 Broadway, Suite 100, New York, NY, 10038, "
             "USA|",
             "Evolution||||PO Box 123, Springfield|",
             "Region||||1 Long Street Name, Townsville, 12345|"}},
        ReadCase{"4.0's PREF is a rank: lower first, unranked last, TYPE=pref "
                 "as 1, the first of equals",
                 "BEGIN:VCARD\r\nFN:A\r\nTEL;PREF=2:111\r\nTEL;PREF=1:222\r\n"
                 "END:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\nTEL:333\r\n"
                 "TEL;PREF=9:444\r\nEMAIL;TYPE=pref:b@x\r\nEMAIL;PREF=1:c@x\r\n"
                 "END:VCARD\r\nBEGIN:VCARD\r\nFN:C\r\nTEL;PREF=12:777\r\n"
                 "TEL;PREF=3:555\r\nTEL;TYPE=pref:666\r\nTEL;PREF=1:888\r\n"
                 "END:VCARD\r\n",
                 {"A||222|||", "B||444|b@x||", "C||666|||"}},
        ReadCase{"a long value past its field is cut by the default map",
                 "BEGIN:VCARD\r\nFN:" + std::string(60, 'x') +
                     "\r\nCATEGORIES:Colleagues\r\nEND:VCARD\r\n",
                 {std::string(50, 'x') + "|||||Colle"}},
        ReadCase{"files put together where one lacks its last line break",
                 "BEGIN:VCARD\r\nFN:A\r\nEND:VCARDBEGIN:VCARD\r\nFN:B\r\n"
                 "END:vcard\xEF\xBB\xBF"
                 "begin:vcard\nFN:C\nEND:VCARD",
                 {"A|||||", "B|||||", "C|||||"}}),
    [](const auto& info) { return testing::TestNameOfWords(info.param.what); });

TEST(VcardRead, CountsWhatTheDefaultMapCuts) {
  StringSource source(
      "BEGIN:VCARD\r\nFN:" + std::string(51, 'a') +
      "\r\nCATEGORIES:Friends\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:b\r\n"
      "END:VCARD\r\n");
  ImportOptions options;
  options.format = TextFormat::kVcard;
  CardReader reader(source, options);
  std::string record(kRecordLength, '\0');
  std::span<char, kRecordLength> into(record.data(), kRecordLength);
  while (reader.Next(into)) {
  }
  // The first contact has two cuts, 51 letters to 50 and Friends to five, and they count as two
  // changes on one card. The second fits and adds nothing.
  EXPECT_EQ(reader.report().cut.changes, 2);
  EXPECT_EQ(reader.report().cut.cards, 1);
}

TEST(VcardRead, SaysWhatPartsOfAValueItLeftOut) {
  // Each contact but e has one value too long for its field. In a, the parts up to the postcode
  // take 47 characters, so the country cannot follow. In b, region and country are both too long,
  // but the postcode between them fits. In d, VIP takes three of the five characters, and neither
  // ", Work" nor ", A" fits in the other two.
  const std::string text =
      "BEGIN:VCARD\r\nFN:a\r\n"
      "ADR:;Suite D2-630;2875 Laurier;Quebec;QC;G1V 2M2;Canada\r\n"
      "END:VCARD\r\nBEGIN:VCARD\r\nFN:b\r\n"
      "ADR:;;1 Long Street Name;Townsville;Region of Very Long Name;12345;"
      "Republic of Long Names\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:c\r\n"
      "ADR:Box 1;" +
      std::string(49, 'e') +
      ";Main St;Town;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:d\r\nCATEGORIES:VIP,Work,A\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:e\r\nCATEGORIES:A,B\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nFN:f\r\nORG:" +
      std::string(45, 'o') + ";Sales;Europe\r\nEND:VCARD\r\n";
  // The line numbers are those of the property in the text. Cut means that the start of a part was
  // kept, dropped that nothing of it was.
  const std::vector<std::string> said = {
      "line 3: field line4 (property \"ADR\"): dropped: the country",
      "line 7: field line4 (property \"ADR\"): dropped: the region and the "
      "country",
      "line 11: field line4 (property \"ADR\"): cut: the extended address; "
      "dropped: the street and the locality",
      "line 15: field code (property \"CATEGORIES\"): dropped: category 2 "
      "and category 3",
      "line 23: field line1 (property \"ORG\"): cut: unit 1; dropped: unit "
      "2"};
  // The explicit map names the same properties that the default map takes here, so with truncation
  // on, both runs must give the same cards and the same report.
  for (bool mapped : {false, true}) {
    ImportOptions options;
    if (mapped) {
      options = Mapped("heading=FN,line1=ORG,line4=ADR,code=CATEGORIES");
    }
    options.format = TextFormat::kVcard;
    // A map without --truncate refuses what does not fit.
    if (mapped) {
      // One problem for each of the five contacts that do not fit; only e would pass.
      EXPECT_EQ(ReadCards(text, options, 3).problem_count, 5);
    }
    // The default map cuts without being asked, so only the mapped run needs this.
    options.truncate = mapped;
    StringSource source(text);
    CardReader reader(source, options);
    std::string record(kRecordLength, '\0');
    std::vector<std::string> shown;
    while (reader.Next(std::span<char, kRecordLength>(record.data(), 256))) {
      shown.push_back(Shown(record));
    }
    EXPECT_EQ(reader.problem_count(), 0);
    ASSERT_EQ(shown.size(), 6u);
    // "Box 1, " is seven characters, which leaves 43 of the 49 letters and no room for street or
    // town.
    EXPECT_EQ(shown[2], "c||||Box 1, " + std::string(43, 'e') + "|");
    EXPECT_EQ(shown[3], "d|||||VIP");
    EXPECT_EQ(shown[4], "e|||||A, B");
    EXPECT_EQ(reader.report().left_out, said) << mapped;
    // 45 letters, a comma and a blank leave three characters for Sales, and Europe is dropped.
    EXPECT_EQ(shown[5], "f|" + std::string(45, 'o') + ", Sal||||");
    EXPECT_EQ(reader.report().cut.cards, 5) << mapped;
  }
}

TEST(VcardRead, ColumnsChooseByTypeAndAreRefusedWhenTooLong) {
  const std::string text =
      "BEGIN:VCARD\r\nFN:Ann\r\nTEL;TYPE=work:1\r\nTEL;TYPE=cell,voice:2\r\n"
      "NOTE:a\\nb\r\nADR:;;Elm St;Oslo;;;\r\nEND:VCARD\r\n";
  // The type in line1 passes over the work number and takes 2, while the plain TEL of line4 takes
  // 1. The note's line break becomes a blank, as the note has only one field here.
  const ImportOptions map = Mapped(
      "heading=FN,line1=\"TEL;TYPE=cell\",line2=NOTE,line3=ADR,line4=TEL");
  EXPECT_EQ(Import(text, map),
            std::vector<std::string>{"Ann|2|a b|Elm St, Oslo|1|"});

  const std::string long_note =
      "BEGIN:VCARD\r\nNOTE:" + std::string(51, 'n') + "\r\nEND:VCARD\r\n";
  ImportOptions note = Mapped("line1=NOTE");
  // 51 letters are one too many. A map given by the user refuses the card until truncate allows
  // the cut to 50.
  EXPECT_THROW(Import(long_note, note), CardTextError);
  note.truncate = true;
  EXPECT_EQ(Import(long_note, note),
            std::vector<std::string>{"|" + std::string(50, 'n') + "||||"});
}

TEST(VcardRead, ListsEveryProblemWithItsLineAndProperty) {
  const std::string text =
      "BEGIN:VCARD\r\n"                   // 1
      "FN;ENCODING=X-UUE:abc\r\n"         // 2
      "ORG;CHARSET=X-NO-SUCH:Acme\r\n"    // 3
      "PHOTO;ENCODING=X-UUE:ignored\r\n"  // 4: no field takes it
      "TEL:\u20ac\r\n"                    // 5
      "EMAIL\r\n"                         // 6
      "END:VCARD\r\n"                     // 7
      "BEGIN:VCARD\r\nFN:cut off\r\n";    // 8
  try {
    Import(text);
    FAIL() << "no error";
  } catch (const CardTextError& error) {
    EXPECT_EQ(std::string(error.what()),
              "line 2: FN: unknown ENCODING \"X-UUE\"\n"
              "line 3: ORG: unknown CHARSET \"X-NO-SUCH\"\n"
              "line 6: EMAIL: no ':' after the property's name\n"
              "line 5: field line2 (property \"TEL\"): \"\u20ac\" (U+20AC) has "
              "no code page 437 byte (--lossy writes \"?\")\n"
              "line 8: the contact has no END:VCARD");
  }
}

TEST(VcardRead, TextIsComposedAndPlainFormsAreOnRequest) {
  const std::string text =
      "BEGIN:VCARD\r\nFN:Jose\u0301 S\u00f8ren\r\nORG:a\tb\r\nEND:VCARD\r\n";
  EXPECT_THROW(Import(text), CardTextError);  // ø has no byte; a tab
  ImportOptions lossy;
  lossy.lossy = true;
  // The e and its combining accent join into é, which has a byte of its own and so keeps the
  // accent even here. Only ø, which has none, falls back to a plain letter, and the tab becomes a
  // blank.
  EXPECT_EQ(Import(text, lossy),
            std::vector<std::string>{"Jos\u00e9 Soren|a b||||"});
}

TEST(VcardRead, TextOutsideAContactIsAProblem) {
  EXPECT_THROW(Import("FN:stray\r\nBEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n"),
               CardTextError);
  // Blank lines around a contact are no problem, only a property outside one is.
  EXPECT_EQ(Import("\r\n\r\nBEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\n\r\n"),
            std::vector<std::string>{"a|||||"});
}

TEST(VcardMapParse, RefusesWhatNoCardCanHold) {
  // In turn: no property, an unknown field, the mark, a field given twice, a property used twice,
  // an empty property, a parameter other than TYPE, and two properties that a map may not use.
  for (const char* bad :
       {"heading", "title=FN", "mark=X-MARK", "heading=FN,heading=N",
        "line1=NOTE,line2=NOTE", "line1=", "line1=\"TEL;VALUE=uri\"",
        "code=uid", "line4=VERSION"}) {
    EXPECT_THROW(ParseVcardMap(bad), CardTextError) << bad;
  }
  // Blanks around the equals sign and the case of the letters do not matter. The property is kept
  // in capitals and the types in small letters, and index 2 is line2 because the heading is 0.
  const VcardMap map = ParseVcardMap("Line2 = \"tel;type=CELL,Home\"");
  ASSERT_TRUE(map[2]);
  EXPECT_EQ(map[2]->name, "TEL");
  EXPECT_EQ(map[2]->types, (std::vector<std::string>{"cell", "home"}));
}

TEST(VcardWrite, FoldsAt75OctetsBetweenCharacters) {
  // Three-byte glyphs from an odd start put a character across every
  // 75th octet somewhere.
  for (size_t lead = 0; lead < 4; ++lead) {
    std::string line(lead, 'a');
    for (int k = 0; k < 90; ++k) line += "\u2502";
    std::string out;
    AppendVcardLine(line, out);
    std::string unfolded;
    size_t start = 0;
    while (start < out.size()) {
      const size_t end = out.find("\r\n", start);
      // This has to end the test: with no line break found, end + 2 would wrap round to 1 and the
      // loop would never finish.
      ASSERT_NE(end, std::string::npos);
      std::string_view physical(out.data() + start, end - start);
      EXPECT_LE(physical.size(), 75u);
      if (start > 0) {
        // The blank that marks a continuation counts towards the 75 octets, so it is removed only
        // after the length check.
        ASSERT_EQ(physical[0], ' ');
        physical.remove_prefix(1);
      }
      ASSERT_FALSE(physical.empty());
      // UTF-8 bytes of the form 10xxxxxx continue a character. A line that starts with one would
      // show that the fold had split a glyph.
      EXPECT_NE(static_cast<unsigned char>(physical[0]) & 0xC0, 0x80);
      unfolded += physical;
      start = end + 2;
    }
    EXPECT_EQ(unfolded, line);
  }
}

TEST(VcardWrite, ALineIsFoldedFromItsSeventySixthOctet) {
  // "FN:" and 36 two-octet letters are 75 octets; one more letter is 76.
  const std::string e36(36, '\x82');
  const std::string out = Export({MakeRecord(e36), MakeRecord(e36 + "a")});
  std::string fn;
  for (int k = 0; k < 36; ++k) fn += "\u00e9";
  EXPECT_NE(out.find("\r\nFN:" + fn + "\r\n"), std::string::npos) << out;
  // The octet too many goes to a line of its own, behind the blank of the fold.
  EXPECT_NE(out.find("\r\nFN:" + fn + "\r\n a\r\n"), std::string::npos) << out;
}

TEST(VcardWrite, EscapesAsTheRfcsSay) {
  std::string out;
  // The colon stays as it is, and a line break becomes a backslash and an n, since a real one
  // would end the property.
  AppendVcardEscaped("a,b;c\\d\ne:f", out);
  EXPECT_EQ(out, "a\\,b\\;c\\\\d\\ne:f");

  // Long values go eight bytes at a time: a mark at every place in a word
  // and across words, marks side by side, and the byte after a comma that
  // a careless word test would take for one too.
  struct Case {
    std::string text;
    std::string escaped;
  };
  // In the third case '-', '<' and ']' each come one code after the mark before them. The accented
  // letters check that bytes above 0x7F pass unchanged.
  std::vector<Case> cases = {
      {"abcdefghijklmnopq", "abcdefghijklmnopq"},
      {",;\\\n,;\\\n,", "\\,\\;\\\\\\n\\,\\;\\\\\\n\\,"},
      {"ab,-cdefgh;<ijklm\\]", "ab\\,-cdefgh\\;<ijklm\\\\]"},
      {"Fran\u00e7ois, caf\u00e9;\u00e9t\u00e9",
       "Fran\u00e7ois\\, caf\u00e9\\;\u00e9t\u00e9"},
  };
  // Twenty characters are two full words and a tail of four, so the comma visits every place in
  // both words and in the tail.
  for (size_t at = 0; at < 20; ++at) {
    cases.push_back({std::string(at, 'x') + ',' + std::string(19 - at, 'y'),
                     std::string(at, 'x') + "\\," + std::string(19 - at, 'y')});
  }
  for (const Case& c : cases) {
    // The escaped text must be added after what out already holds, and the three bytes here must
    // survive.
    out = "FN:";
    AppendVcardEscaped(c.text, out);
    EXPECT_EQ(out, "FN:" + c.escaped) << c.text;
  }
}

TEST(VcardWrite, DefaultExportWritesEachLineAsItsProperty) {
  // The properties do not follow the order of the lines, and the telephone loses its label, so
  // X-QUILLBOX-LINES carries the lines as they stand on the card. An empty line between others is
  // kept there, one at the end is not. The mark X is not written, and neither is an empty code.
  // The fold after 75 octets may fall between the backslash and the n of an escape, so a reader
  // must unfold before it unescapes.
  EXPECT_EQ(
      Export({MakeRecord("Dr. Lee, DDS", "X", "dent", "Acme; Dental",
                         "Work Mobile: +1 (555) 010-0100", "12.05.1990",
                         "12 Elm St, Apt 3"),
              MakeRecord("Ames", " ", "", "ames@example.org", "",
                         "www.example.org")}),
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dr. Lee\\, DDS\r\n"
      "N:Dr. Lee\\, DDS;;;;\r\n"
      "UID:quillbox-5ff3b2cf-8b64-5944-ad9e-ddeb66728c6e\r\n"
      "ORG:Acme\\; Dental\r\nTEL;TYPE=work,cell:+1 (555) 010-0100\r\n"
      "ADR:;;12 Elm St\\, Apt 3;;;;\r\nNOTE:12.05.1990\r\n"
      "X-QUILLBOX-LINES:Acme\\; Dental\\nWork Mobile: +1 (555) 010-0100\\n"
      "12.05.1990\\\r\n n12 Elm St\\, Apt 3\r\n"
      "CATEGORIES:dent\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ames\r\nN:Ames;;;;\r\n"
      "UID:quillbox-5682f3b9-9093-5725-9014-b9482d77c7d3\r\n"
      "EMAIL:ames@example.org\r\nURL:www.example.org\r\n"
      "X-QUILLBOX-LINES:ames@example.org\\n\\nwww.example.org\r\n"
      "END:VCARD\r\n");
}

// Fields full to their width with every byte that is not padding.
std::vector<std::string> HardCards() {
  // The second card has leading blanks and a real backslash followed by n, which must not come
  // back as a line break. The third has the bytes 0x0A and 0x0D as text, which would break the
  // lines if written raw, and fields of 50 marks that double in length when escaped, so that folds
  // fall among the escapes.
  std::vector<std::string> cards = {
      MakeRecord(""),
      MakeRecord("  leading", " ", " a,b", "", "", "x\\n;,", ""),
      MakeRecord(std::string(50, '\xdb'), "X", "\x01\x02\x0a\x0d\x7f",
                 std::string(50, ','), std::string(50, ';'),
                 std::string(50, '\\'), std::string(49, ' ') + "z"),
  };
  for (const std::string& record : testing::EveryByteCards(6)) {
    cards.push_back(record);
  }
  return cards;
}

// What the mark and the padding become on the way.
std::string AsImported(std::string record) {
  // The mark does not travel in a vCard, so an imported card has it blank.
  record[kMarkOffset] = ' ';
  for (const CardColumn& column : kCardColumns) {
    std::string_view field(record.data() + column.offset, column.width);
    // The trimmed size serves as an offset from the start of the field, so blanks at the front
    // count as text and stay. Whatever padding the field had after its text, the expected card has
    // blanks.
    const size_t kept = TrimPadding(field).size();
    std::fill_n(record.begin() + column.offset + kept, column.width - kept,
                ' ');
  }
  return record;
}

// Lines that go out as telephones, addresses, the organisation and the
// note, in every order.
std::vector<std::string> AddressBookCards() {
  // Labels, empty lines between full ones and the blanks before "Tel." are not held by the
  // properties themselves, and must still come back.
  return {
      MakeRecord("Acme", " ", "", "Acme Solutions", "+96123456789",
                 "info@acme.example", "1 Main St, Springfield"),
      MakeRecord("Lee", "X", "fr", "Mobile: 0770 090 0123", "www.lee.example",
                 "Work Fax: (555) 010-0100", "lee@lee.example"),
      MakeRecord("Lee", " ", "", "", "Born 12.05.1990", "", "  Tel.  555 0100"),
      MakeRecord("Ames", " ", "", "a;b,c\\d", "e-mail: x@y.example",
                 "12.05.1990", ""),
  };
}

TEST(VcardRoundTrip, DefaultExportComesBackUnchanged) {
  std::vector<std::string> cards = HardCards();
  for (const std::string& card : AddressBookCards()) cards.push_back(card);
  const std::vector<std::string> again = ImportRecords(Export(cards));
  // The next loop indexes both lists, so a different count has to stop the test first. Even the
  // empty card must give a contact.
  ASSERT_EQ(again.size(), cards.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(again[i], AsImported(cards[i])) << "card " << i + 1;
  }
}

TEST(VcardRoundTrip, TheSameMapBothWays) {
  const std::string columns =
      "heading=N,line1=ORG,line2=\"TEL;TYPE=cell\",line3=EMAIL,line4=ADR,"
      "code=CATEGORIES";
  const VcardMap map = ParseVcardMap(columns);
  const std::vector<std::string> cards = HardCards();
  // Truncation is off, so a field that grew on the way would be refused and the import would
  // throw. The telephone and e-mail fields carry any text here, not just numbers and addresses.
  const std::vector<std::string> again =
      ImportRecords(Export(cards, map), Mapped(columns));
  ASSERT_EQ(again.size(), cards.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    EXPECT_EQ(again[i], AsImported(cards[i])) << "card " << i + 1;
  }
}

// A contact changed by another program after the export: its lines as the
// changed properties now give them.
TEST(VcardRoundTrip, AChangedContactComesBackWithItsChanges) {
  const std::string exported =
      Export({MakeRecord("Lee", " ", "", "Acme", "Mobile: 0770 090 0123",
                         "lee@lee.example", "Born 1990")});
  // Replaces the first match in a fresh copy of the export, so no change affects the next. If
  // nothing matches, the expectation fails and the text is imported as it was, because replace
  // would throw at npos.
  const auto changed = [&](std::string_view from, std::string_view to) {
    std::string text = exported;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return Import(text);
  };
  EXPECT_EQ(Import(exported),
            (std::vector<std::string>{"Lee|Acme|Mobile: 0770 090 0123|"
                                      "lee@lee.example|Born 1990|"}));
  // The line break ties the match to the TEL property, since in X-QUILLBOX-LINES the number is
  // followed by an escaped break. The new number comes back behind the old label.
  EXPECT_EQ(changed("0770 090 0123\r\n", "+44 7700 900999\r\n"),
            (std::vector<std::string>{"Lee|Acme|Mobile: +44 7700 900999|"
                                      "lee@lee.example|Born 1990|"}));
  EXPECT_EQ(changed("ORG:Acme", "ORG:Acme;Sales"),
            (std::vector<std::string>{"Lee|Acme, Sales|Mobile: 0770 090 "
                                      "0123|lee@lee.example|Born 1990|"}));
  // "Born 1990" went out as the address because it stands on the last line. Its property is
  // changed, so that line is built afresh from the parts.
  EXPECT_EQ(
      changed("ADR:;;Born 1990;;;;", "ADR:;;12 Elm St;Leeds;;LS1;"),
      (std::vector<std::string>{"Lee|Acme|Mobile: 0770 090 0123|"
                                "lee@lee.example|12 Elm St, Leeds, LS1|"}));
  // Written again in another program's way: the same lines.
  EXPECT_EQ(changed("ADR:;;Born 1990;;;;", "adr:;;Born 1990"),
            Import(exported));
  // A phone more, a note less: what the contact holds, as any contact.
  EXPECT_EQ(changed("EMAIL:", "TEL:1\r\nEMAIL:"),
            (std::vector<std::string>{
                "Lee|Acme|0770 090 0123|lee@lee.example|Born 1990|"}));
  // Four more lines make eight, which no card has, so the saved lines no longer match the contact.
  // The card is then built from the properties alone, and the label "Mobile: " is lost.
  EXPECT_EQ(changed("X-QUILLBOX-LINES:", "X-QUILLBOX-LINES:a\\nb\\nc\\nd\\n"),
            (std::vector<std::string>{
                "Lee|Acme|0770 090 0123|lee@lee.example|Born 1990|"}));
}

}  // namespace
}  // namespace quillbox
