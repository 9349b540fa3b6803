/*
 * Checks how 256-byte card records in code page 437 become CSV, JSON or JSON lines text and come
 * back, and how records are searched. Export drives a CardWriter; Import reads text through
 * ReadCards and throws the reported problems as one CardTextError, which ProblemsOf turns back
 * into a string for the tests of bad input. Tests that need the reader's counts call ReadCards or
 * a CardReader themselves, and Find does the same service for CardMatcher. Expected records come
 * from MakeRecord, whose arguments run heading, mark, code, line1 to line4, which is not the
 * column order of the exported text.
 */
#include "formats/card_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_search.h"
#include "formats/field_text.h"
#include "store/card_store.h"
#include "support/cards.h"
#include "support/text_source.h"

namespace quillbox {
namespace {

using testing::EveryByteCards;
using testing::MakeRecord;
using testing::ReadCards;
using testing::ReadResult;
using testing::StringSource;

// Begin and End write what surrounds the cards, so they run once each even when there are no
// cards. Record is given a bare pointer and a length of 256, so a shorter string in `cards` would
// be read past its end.
std::string Export(TextFormat format, const std::vector<std::string>& cards) {
  CardWriter writer(format);
  std::string out;
  writer.Begin(out);
  for (const std::string& card : cards)
    writer.Card(Record(card.data(), 256), out);
  writer.End(out);
  return out;
}

// The cards of `text`; its problems, one a line, as a CardTextError.
std::vector<std::string> Import(std::string text, ImportOptions options = {},
                                size_t step = 3) {
  ReadResult result = ReadCards(std::move(text), options, step);
  // The count decides, not the list: the list stops at twenty problems while the count goes on.
  // Each problem gets a line end, so a message of one problem ends in a newline too.
  if (result.problem_count > 0) {
    std::string all;
    for (const std::string& problem : result.problems) all += problem + "\n";
    throw CardTextError(all);
  }
  return result.cards;
}

// An import without problems gives an empty string, so a test that looks for a message in the
// result fails when the input was wrongly accepted.
std::string ProblemsOf(std::string text, ImportOptions options = {}) {
  try {
    Import(std::move(text), options);
  } catch (const CardTextError& error) {
    return error.what();
  }
  return "";
}

ImportOptions Json() {
  ImportOptions options;
  options.format = TextFormat::kJson;
  return options;
}

// The last byte of a field says which padding it has, and only the run of that byte at the end is
// cut. "Smith", a NUL and four spaces loses the spaces and keeps the NUL; "Smith", two spaces and
// three NULs loses the NULs and keeps the spaces. Spaces at the front stay.
TEST(CardTextTest, PaddingIsTrimmedOfOneKindOnly) {
  using namespace std::string_literals;
  const struct {
    std::string field, trimmed;
  } cases[] = {
      {"Smith     ", "Smith"},       {"Smith\0    "s, "Smith\0"s},
      {"Smith  \0\0\0"s, "Smith  "}, {std::string(10, '\0'), ""},
      {std::string(10, ' '), ""},    {"  middle x", "  middle x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimPadding(c.field), c.trimmed) << c.field;
  }
}

TEST(CardTextTest, CsvQuotesOnlyWhatNeedsIt) {
  // The explicit length of 5 keeps the NUL in line2; a plain literal would end before it. The
  // carriage return, line feed and NUL come out as the visible characters of their code page 437
  // bytes, so line2 needs no quotes, while the comma and the quotes in line1 do.
  const std::string jones = MakeRecord(
      "Jones", "X", "AB", "1 \"Main\" St, Leeds", std::string("a\r\nb\0", 5));
  EXPECT_EQ(Export(TextFormat::kCsv, {jones, MakeRecord("Plain", " ")}),
            "heading,line1,line2,line3,line4,code,mark\r\n"
            "Jones,\"1 \"\"Main\"\" St, Leeds\",a\u266A\u25D9b\u2400,,,AB,X\r\n"
            "Plain,,,,,,\r\n");
}

TEST(CardTextTest, JsonIsOneArrayWithACardPerLine) {
  // A NUL mark must be told from a blank one after a round trip. It is therefore written as the
  // symbol for NUL, although a longer field holding nothing but NULs is trimmed to nothing; the
  // blank mark is the one written as an empty string.
  std::string nul_mark = MakeRecord("Back\\slash \"q\"");
  nul_mark[kMarkOffset] = '\0';
  EXPECT_EQ(Export(TextFormat::kJson, {nul_mark, MakeRecord("B", "X")}),
            "[\n"
            "{\"heading\":\"Back\\\\slash \\\"q\\\"\",\"line1\":\"\","
            "\"line2\":\"\",\"line3\":\"\",\"line4\":\"\",\"code\":\"\","
            "\"mark\":\"\u2400\"},\n"
            "{\"heading\":\"B\",\"line1\":\"\",\"line2\":\"\",\"line3\":\"\","
            "\"line4\":\"\",\"code\":\"\",\"mark\":\"X\"}\n"
            "]\n");
  EXPECT_EQ(Export(TextFormat::kJson, {}), "[\n]\n");
}

TEST(CardTextTest, EveryByteComesBackInBothFormats) {
  const std::vector<std::string> cards = EveryByteCards();
  for (TextFormat format :
       {TextFormat::kCsv, TextFormat::kJson, TextFormat::kJsonLines}) {
    ImportOptions options;
    options.format = format;
    // The step sets how much text the reader gets at a time. With 1 and 7, multi-byte characters,
    // escapes and line ends are split between reads; with 65536 they mostly arrive together. The
    // cards must be the same byte for byte.
    for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 16}) {
      EXPECT_EQ(Import(Export(format, cards), options, step), cards)
          << static_cast<int>(format) << " in steps of " << step;
    }
  }
}

TEST(CardTextTest, CsvFromOtherToolsIsRead) {
  // All the variants below must give this one record. Columns they leave out, such as mark and
  // line2, come out blank.
  const std::string anna = MakeRecord("Anna", " ", "G1", "Acme");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"LF line ends, no final one", "heading,line1,code\nAnna,Acme,G1"},
      {"byte-order mark", "\xEF\xBB\xBFheading,line1,code\r\nAnna,Acme,G1\r\n"},
      {"other column order, blank lines",
       "code,line1,heading\r\n\r\nG1,Acme,Anna\r\n\r\n"},
      {"quoted fields",
       "\"heading\",\"line1\",\"code\"\n\"Anna\",Acme,\"G1\"\n"},
      {"semicolons", "heading;line1;code\nAnna;Acme;G1\n"},
      {"tabs, a comma in a field", "heading\tcode\tline1\nAnna\tG1\tAcme\n"},
      {"names in capitals", "HEADING, Line1 ,Code\nAnna,Acme,G1\n"},
      {"a column without a name", "heading,line1,code,\nAnna,Acme,G1,\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Import(c.text), std::vector<std::string>{anna}) << c.what;
  }
  // A real line break would be refused in a field, but the symbol for byte 0x0A is accepted and
  // stored as that byte, hence the \n in the expected record. The doubled quotes become single
  // ones.
  EXPECT_EQ(Import("heading,line2\n\"two,\u25D9lines\",\"say \"\"hi\"\"\"\n"),
            std::vector<std::string>{
                MakeRecord("two,\nlines", " ", "", "", "say \"hi\"")});
  // A quote inside a field that does not start with one is text.
  EXPECT_EQ(
      Import("heading,line1,line2\n37\u00B036'37.8\"N,12\" ruler,"
             "a\"\"b\"\n"),
      std::vector<std::string>{MakeRecord("37\xF8"
                                          "36'37.8\"N",
                                          " ", "", "12\" ruler", "a\"\"b\"")});
  // A header alone is a file with no cards.
  EXPECT_TRUE(Import("heading\r\n").empty());
}

// In the first case the header has two commas inside quotes and one semicolon outside, so counting
// the quoted ones would pick the comma, 2 to 1, and the column Name would not be found. In the
// second, one tab meets one comma; the comma wins and "A\tB" is a single column name.
TEST(CardTextTest, TheDelimiterIsTheCommonestOutsideQuotes) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"commas in quotes are not counted", "\"x, y, z\";Name\n1;Anna\n"},
      {"a tie goes to the comma", "A\tB,Name\nx\ty,Anna\n"},
  };
  ImportOptions options;
  options.columns = ParseColumnMap("heading=Name");
  for (const auto& c : cases) {
    EXPECT_EQ(Import(c.text, options),
              std::vector<std::string>{MakeRecord("Anna")})
        << c.what;
  }
}

TEST(CardTextTest, ColumnsMapPicksFieldsAndIgnoresTheRest) {
  ImportOptions options;
  // Once a map is given, the header's own names no longer count: the last column is called
  // heading, yet its "x" goes nowhere, because the map takes the heading from Name.
  options.columns =
      ParseColumnMap("heading=Name,line1=Company,line2=E-mail,code=Group");
  EXPECT_EQ(
      Import("Name,Notes,E-mail,Company,Group,heading\n"
             "Anna,\"long, ignored\",a@b.c,Acme,G1,x\n",
             options),
      std::vector<std::string>{MakeRecord("Anna", " ", "G1", "Acme", "a@b.c")});

  // JSON values that are not strings follow their own rules: the number 42 is taken as its text,
  // null leaves the field blank, and the nested array under a key outside the map is skipped
  // whole.
  options.format = TextFormat::kJson;
  options.columns = ParseColumnMap("heading=Name,line1=Company,code=Group");
  EXPECT_EQ(Import("[{\"Name\":\"Anna\",\"tags\":[1,{\"a\":[true,null]}],"
                   "\"Group\":42,\"Company\":null}]",
                   options),
            std::vector<std::string>{MakeRecord("Anna", " ", "42")});
}

TEST(CardTextTest, ColumnsCanBeQuotedAndJoined) {
  ImportOptions options;
  // Names match whatever their case and the spaces around them, and the empty entry between two
  // commas is passed over. Joined columns are separated by a comma and a space, with empty ones
  // left out: Anna's 1 and 2 give "1, 2", while Bo's empty work number and 4 give just "4".
  options.columns = ParseColumnMap(
      "Heading=name , line1=E-mail Address,, line2=\"Tel, work\"+Mobile,"
      "LINE3=\"Business \"\"Main\"\" Phone\"+\"Home Phone\"");
  EXPECT_EQ(Import("Name,E-Mail Address,\"Tel, work\",Mobile,Home Phone,"
                   "\"Business \"\"Main\"\" Phone\"\n"
                   "Anna,a@b.c,1,2,,3\n"
                   "Bo,,,4,5,\n",
                   options),
            (std::vector<std::string>{
                MakeRecord("Anna", " ", "", "a@b.c", "1, 2", "3"),
                MakeRecord("Bo", " ", "", "", "4", "5")}));
  options.format = TextFormat::kJson;
  // The parts are joined in the order of the map, not of the input: Mobile comes first in the
  // object, but the result is still "1, 2".
  options.columns = ParseColumnMap("heading=name,line2=\"Tel, work\"+Mobile");
  EXPECT_EQ(
      Import("{\"NAME\":\"Anna\",\"Mobile\":\"2\",\"Tel, work\":1}\n", options),
      std::vector<std::string>{MakeRecord("Anna", " ", "", "", "1, 2")});
  // In turn: no equals sign, an unknown card field, a field mapped twice, an unclosed quote, text
  // after a closing quote, and joins with an empty name on one side.
  for (const char* map :
       {"heading", "phone=Phone", "heading=A,heading=B", "line1=\"open",
        "line1=\"a\"b", "line1=A+", "+A", ",+A"}) {
    EXPECT_THROW(ParseColumnMap(map), CardTextError) << map;
  }
}

// Each case is one field of text for a 12-character field.
TEST(FieldTextTest, TextIsComposedAndWrittenAsAPersonWould) {
  // `replaced` counts characters of the input, not of the output: two Han characters count 2
  // though they become "shan tian". In the control character case five are counted, yet the
  // carriage return, line feed and tab give one space between them, and the form feed and U+0001
  // give nothing.
  const struct {
    std::string text;
    bool lossy;
    std::string bytes;  // or, where `problem` is set, a part of the message
    int64_t replaced = 0;
    std::string problem = "";
  } cases[] = {
      {"Jose\u0301", false, "Jos\x82"},
      {"Mu\u0308ller", false, "M\x81ller"},
      {"S\u00F8ren", false, "", 0,
       "\"\u00F8\" (U+00F8) has no code page 437 byte (--lossy writes \"o\")"},
      {"S\u00F8ren \u00D8d\u00E5l", true, "Soren Od\x86l", 2},
      {"\u0141ukasz", true, "Lukasz", 1},
      {"\u738B\u4F1F", true, "wang wei", 2},
      // Capitals and word breaks as the transliteration gives them; Han
      // read as Chinese even in a Japanese name.
      {"\u0418\u0432\u0430\u043D \u041F\u0435\u0442\u0440\u043E\u0432", true,
       "Ivan Petrov", 10},
      {"\u5C71\u7530", true, "shan tian", 2},
      {"\u2018a\u2019\u2013b", true, "'a'-b", 3},
      {"\u03A9\u03BC\u03AD\u03B3\u03B1", true, "Omega", 5},
      {"q\u0303 \U0001F600", true, "q ?", 2},
      {"a\r\n\tb\fc\x01", true, "a bc", 5},
      {"a\nb", false, "", 0,
       "a line break (U+000A) would act on the card screen (--lossy writes "
       "a space)"},
      {"a\tb", false, "", 0, "a tab (U+0009)"},
      {"\f", false, "", 0, "a form feed (U+000C)"},
      {"\u263A\u25D9\u2400\u2302", false, std::string("\x01\x0A\0\x7F", 4)},
      {"a\x7F", false, "", 0, "a control character (U+007F)"},
      {"\xC3\xC3\xA9", false, "", 0,
       "byte 0xC3 is not UTF-8 (for a file in another encoding, name it: "
       "--encoding windows-1252"},
      {"abcdefghijklm", false, "", 0,
       "longer than 12 characters (--truncate cuts it)"},
  };
  for (const auto& c : cases) {
    // The size of this buffer is the width of the field, which is where the 12 in the expected
    // message comes from. The one-character buffer at the end of the test checks the singular
    // wording the same way.
    std::string out(12, ' ');
    FieldTextRules rules;
    rules.lossy = c.lossy;
    FieldText field = EncodeFieldText(c.text, out, rules);
    if (!c.problem.empty()) {
      EXPECT_NE(field.problem.find(c.problem), std::string::npos)
          << c.text << ": " << field.problem;
      continue;
    }
    EXPECT_EQ(field.problem, "") << c.text;
    // Only the first `length` bytes are compared, as the rest of the buffer is not part of the
    // text. Both sides carry their length, so the case with a NUL in the middle is compared in
    // full.
    EXPECT_EQ(out.substr(0, field.length), c.bytes) << c.text;
    EXPECT_EQ(field.replaced, c.replaced) << c.text;
  }
  std::string one(1, ' ');
  EXPECT_NE(EncodeFieldText("ab", one, {}).problem.find("than 1 character "),
            std::string::npos);
}

TEST(CardTextTest, CutAndReplacedFieldsAreCountedByCard) {
  ImportOptions options;
  options.truncate = true;
  options.lossy = true;
  StringSource source(
      "heading,code\nAnna \xE2\x82\xAC,123456789\nBo,1\nCy \xC3\xB8,\n");
  CardReader reader(source, options);
  std::string record(kRecordLength, '\0');
  ASSERT_TRUE(reader.Next(std::span<char, kRecordLength>(record.data(), 256)));
  EXPECT_EQ(record, MakeRecord("Anna ?", " ", "12345"));
  // The report is complete only when the reader has come to the end, so the remaining cards are
  // read and dropped.
  while (reader.Next(std::span<char, kRecordLength>(record.data(), 256))) {
  }
  EXPECT_EQ(reader.problem_count(), 0);
  EXPECT_EQ(reader.report().cut.changes, 1);
  EXPECT_EQ(reader.report().cut.first, std::vector<int64_t>{1});
  EXPECT_EQ(reader.report().replaced.changes, 2);
  EXPECT_EQ(reader.report().replaced.first, (std::vector<int64_t>{1, 3}));
}

TEST(CardTextTest, ACutFieldStaysInsideItsWidth) {
  // One character too long, the first of two bytes in UTF-8: the mark and
  // the next field stay as they are.
  ImportOptions options;
  options.truncate = true;
  // The width is counted in code page 437 bytes, one for each character. The heading has 51
  // characters in 52 bytes of UTF-8 and must keep "é" and 49 of the 50 x's; the code "é12345" must
  // keep "é1234".
  const std::string e = "\u00e9";
  EXPECT_EQ(
      Import("heading,mark,code,line1,line2\n" + e + std::string(50, 'x') +
                 ",," + e + "12345," + e + std::string(50, 'y') + ",next\n",
             options),
      std::vector<std::string>{MakeRecord("\x82" + std::string(49, 'x'), " ",
                                          "\x82"
                                          "1234",
                                          "\x82" + std::string(49, 'y'),
                                          "next")});
}

TEST(CardTextTest, AFieldIsKeptOnlyAsFarAsItMatters) {
  // The text is far longer than the reader needs to hold, which must change neither the message
  // about 50 characters nor the 50 that are kept. The truncating import has it once in quotes and
  // once without, so both ways of reading a field are covered.
  const std::string huge(kMostFieldText * 3, 'x');
  EXPECT_NE(ProblemsOf("heading,line1\n" + huge + ",a\n")
                .find("line 2: field heading: longer than 50 characters"),
            std::string::npos);
  ImportOptions options;
  options.truncate = true;
  EXPECT_EQ(Import("heading,line1\n\"" + huge + "\"," + huge + "\n", options),
            std::vector<std::string>{MakeRecord(std::string(50, 'x'), " ", "",
                                                std::string(50, 'x'))});
}

TEST(CardTextTest, OtherEncodingsAreReadThroughIconv) {
  const std::vector<std::string> anna = {MakeRecord("Ren\x82", " ", "G1")};
  // UTF-16 with its byte-order mark, little-endian, as spreadsheets save
  // "Unicode text": tab-separated.
  std::string utf16 = "\xFF\xFE";
  // These characters all have code points below 256, so the byte itself followed by a zero byte is
  // the little-endian UTF-16 form; 0xE9 is "é".
  for (char c : std::string("heading\tcode\r\nRen\xE9\tG1\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(Import(utf16), anna);
  std::string utf16be = "\xFE\xFF";
  // Starts at 2 to leave out the little-endian mark, as the big-endian one is already in place,
  // then swaps the two bytes of each unit.
  for (size_t i = 2; i < utf16.size(); i += 2) {
    utf16be += utf16[i + 1];
    utf16be += utf16[i];
  }
  EXPECT_EQ(Import(utf16be), anna);
  // The extra "A" is half of a two-byte unit. It must be reported, not silently dropped at the end
  // of the input.
  EXPECT_NE(ProblemsOf(utf16 + "A")
                .find("the input ends inside a character of UTF-16"),
            std::string::npos);
  ImportOptions options;
  options.encoding = "windows-1252";
  EXPECT_EQ(Import("heading;code\nRen\xE9;G1\n", options), anna);

  EXPECT_NE(ProblemsOf("heading;code\nRen\xE9;G1\n")
                .find("line 2: field heading: byte 0xE9 is not UTF-8 (for a "
                      "file in another encoding, name it: --encoding "
                      "windows-1252"),
            std::string::npos);
  // With UTF-8 named outright, the fault is reported by its place in the input and not by field:
  // "heading" and its line end take bytes 0 to 7, "Ren" 8 to 10, so the bad byte is at 11.
  options.encoding = "UTF-8";
  EXPECT_NE(ProblemsOf("heading\nRen\xE9\n", options)
                .find("the bytes at offset 11 are not UTF-8"),
            std::string::npos);
  options.encoding = "no-such-encoding";
  StringSource source("");
  // An unknown encoding is refused by the constructor, before a card is asked for.
  EXPECT_THROW(CardReader(source, options), CardTextError);
}

TEST(CardTextTest, EveryProblemIsListedUpToTwenty) {
  std::string text = "heading,code\n";
  for (int i = 0; i < 25; ++i) text += "A,123456\n";
  StringSource source(text);
  CardReader reader(source, ImportOptions{});
  std::string record(kRecordLength, '\0');
  int cards = 0;
  while (reader.Next(std::span<char, kRecordLength>(record.data(), 256))) {
    ++cards;
  }
  EXPECT_EQ(cards, 25);
  EXPECT_EQ(reader.problem_count(), 25);
  ASSERT_EQ(reader.problems().size(), 20u);
  EXPECT_EQ(reader.problems()[19],
            "line 21: field code: longer than 5 characters (--truncate cuts "
            "it)");
}

// Every fault names its line and what is wrong.
TEST(CardTextTest, BadInputIsRefusedWithItsLine) {
  // Some cases fix which line is blamed: an unclosed quote is reported where it opened, and all
  // rows of the wrong length are listed, not just the first. An unknown JSON key comes after the
  // field problems, since the list of keys is known only once the cards have been read.
  const struct {
    bool json;
    std::string text;
    std::string message;
  } cases[] = {
      {false, "", "line 1: no header line"},
      {false, "heading,phone\nA,1\n",
       "line 1: column 2 \"phone\" names no card field (heading, line1, "
       "line2, line3, line4, code, mark); the header, split at each comma "
       "(--delimiter chooses), has 2 columns:\n  1 \"heading\"  2 \"phone\"\n"
       "  to read the likeliest: --columns 'heading=heading,line2=phone'"},
      {false, "heading,heading\nA,B\n",
       "line 1: column \"heading\" appears twice"},
      {false, "heading,code\nA,\n\"B\",\xE2\x82\xAC\n",
       "line 3: field code: \"\xE2\x82\xAC\" (U+20AC) has no code page 437 "
       "byte"},
      {false, "heading\n\xED\xA0\x80\n", "byte 0xED is not UTF-8"},
      {false, "heading\n\"ab\"c\n", "line 2: text after the closing quote"},
      {false, "heading\n\"a\nb\n",
       "line 2: a quoted field has no closing quote"},
      {false, "heading,code\nA,B,C\nD\n",
       "line 2: 3 fields where the header has 2\n"
       "line 3: 1 field where the header has 2"},
      {false, "heading\n\"a\nb\"\n",
       "line 2: field heading: a line break (U+000A)"},
      {true, "", "line 1: not valid JSON: expected an array"},
      {true, "[{\"heading\":\"A\"}", "not valid JSON: expected ',' or ']'"},
      {true, "[{\"heading\":\"A\"}] x", "not valid JSON: text after the end"},
      {true, "[\n{\"phone\":\"1\",\"code\":\"\\u0000\"}]",
       "line 2: field code: a NUL (U+0000) would act on the card screen "
       "(--lossy writes nothing)\nline 2: key \"phone\" names no card field "
       "(heading, line1, line2, line3, line4, code, mark); the cards have 2 "
       "keys:\n  1 \"phone\"  2 \"code\"\n  to read the likeliest: --columns "
       "'line2=phone,code=code'"},
      {true, "[{\"heading\":1,\"heading\":2}]",
       "key \"heading\" appears twice"},
      {true, "[{\"heading\":true}]",
       "field heading: the value of \"heading\" is not text"},
      {true, "[{\"heading\":\"a\tb\"}]", "a control character inside a string"},
      {true, "[{\"heading\":\"\\ud800\"}]", "a lone surrogate"},
      {true, "[{\"heading\":01}]", "expected ',' or '}'"},
  };
  for (const auto& c : cases) {
    const std::string problems =
        ProblemsOf(c.text, c.json ? Json() : ImportOptions{});
    EXPECT_NE(problems.find(c.message), std::string::npos)
        << problems << "\nwanted: " << c.message;
  }
}

// A web-mail export's header: "Mobile Phone" is its 48th name of 60.
std::string WebMailCsv() {
  std::vector<std::string> names = {
      "First Name", "Middle Name",    "Last Name",   "Title",
      "Company",    "E-mail Address", "Home Street", "Categories"};
  // Names are added by position: at size 47 the next one is the 48th, "Mobile Phone", and the
  // others carry their own number, from "Custom 9" to "Custom 60".
  while (names.size() < 60) {
    names.push_back(names.size() == 47
                        ? "Mobile Phone"
                        : "Custom " + std::to_string(names.size() + 1));
  }
  std::string header, row;
  // Apart from the first, each field brings its leading comma, so the row has 60 fields like the
  // header. Adding a name to the front of the list would shift the positions tested here.
  for (size_t k = 0; k < names.size(); ++k) {
    header += (k > 0 ? "," : "") + names[k];
    row += k == 0    ? "Anna"
           : k == 2  ? ",Smith"
           : k == 4  ? ",Acme"
           : k == 5  ? ",a@b.c"
           : k == 6  ? ",1 Elm St"
           : k == 7  ? ",VIP"
           : k == 47 ? ",555 0101"
                     : ",";
  }
  return header + "\n" + row + "\n";
}

TEST(CardTextTest, ColumnsThatCannotBeMatchedAreOneProblemWithTheWholeHeader) {
  const std::string csv = WebMailCsv();
  ImportOptions options;
  options.message_width = 60;
  const ReadResult unmapped = ReadCards(csv, options, 7);
  ASSERT_EQ(unmapped.problem_count, 1);
  const std::string& problem = unmapped.problems[0];
  EXPECT_TRUE(problem.starts_with(
      "line 1: 60 columns name no card field (heading, line1, line2, line3, "
      "line4, code, mark); the header, split at each comma (--delimiter "
      "chooses), has 60 columns:\n  1 \"First Name\"  2 \"Middle Name\""))
      << problem;
  EXPECT_NE(problem.find("  48 \"Mobile Phone\""), std::string::npos);
  EXPECT_NE(problem.find("60 \"Custom 60\"\n"), std::string::npos);
  // The map it offers comes last, and reads the card.
  const std::string offered = "\n  to read the likeliest: --columns '";
  const size_t at = problem.find(offered);
  ASSERT_NE(at, std::string::npos) << problem;
  // Measures the lines of the column list, from the first line end up to the one that begins the
  // offer. The opening sentence and the offered map are not held to the message width; the map has
  // to stay in one piece to be copied.
  for (size_t start = problem.find('\n'); start < at;) {
    const size_t end = problem.find('\n', start + 1);
    EXPECT_LE(end - start - 1, 60u) << problem.substr(start + 1, end - start);
    start = end;
  }
  // The last character of the problem is the closing quote of the offered option, so it is left
  // off.
  const std::string map = problem.substr(
      at + offered.size(), problem.size() - at - offered.size() - 1);
  EXPECT_EQ(map,
            "heading=Last Name+First Name,line1=Company,line2=Mobile Phone,"
            "line3=E-mail Address,line4=Home Street,code=Categories");
  // In JSON, every key that names no field is one problem too.
  std::string lines;
  // Thirty cards with the same three unknown keys must still make one problem. The key "x" is
  // named in it but has no place in the offered map, as it resembles no card field.
  for (int k = 0; k < 30; ++k) {
    lines += "{\"Name\":\"A\",\"Mobile Phone\":\"1\",\"x\":0}\n";
  }
  const ReadResult json = ReadCards(lines, Json(), 7);
  ASSERT_EQ(json.problem_count, 1);
  EXPECT_TRUE(json.problems[0].starts_with(
      "line 1: keys \"Name\", \"Mobile Phone\" and \"x\" name no card field"))
      << json.problems[0];
  EXPECT_TRUE(json.problems[0].ends_with(
      "\n  to read the likeliest: --columns 'heading=Name,line2=Mobile Phone'"))
      << json.problems[0];

  // The offered map is fed back as it stands, to show that it parses and fills the card. Last
  // Name+First Name gives "Smith, Anna".
  options.columns = ParseColumnMap(map);
  EXPECT_EQ(Import(csv, options), std::vector<std::string>{MakeRecord(
                                      "Smith, Anna", " ", "VIP", "Acme",
                                      "555 0101", "a@b.c", "1 Elm St")});
}

TEST(CardTextTest, AMappedColumnNotInTheHeaderNamesTheNearest) {
  // When two mapped names are missing, as in the last case, both are reported but the header is
  // listed only with the first.
  const struct {
    std::string map, text, message;
  } cases[] = {
      {"line2=Mobile Phon", WebMailCsv(),
       "line 1: no column \"Mobile Phon\" in the header (for line2); did you "
       "mean \"Mobile Phone\"?; the header, split at each comma"},
      {"line2=phone", WebMailCsv(),
       "(for line2); did you mean \"Mobile Phone\"?"},
      // The nearest first, and no more than three.
      {"line2=Phone", "Home Phone,Phones,Mobile Phone,Phone 2,Work Phone\n",
       "(for line2); did you mean \"Phones\", \"Phone 2\" or \"Home Phone\"?"},
      {"heading=Name,line1=Phone+Fax", "Nme;Phone\nAnna;1\n",
       "line 1: no column \"Name\" in the header (for heading); did you mean "
       "\"Nme\"?; the header, split at each semicolon (--delimiter chooses), "
       "has 2 columns:\n  1 \"Nme\"  2 \"Phone\"\nline 1: no column \"Fax\" "
       "in the header (for line1)\n"},
  };
  for (const auto& c : cases) {
    ImportOptions options;
    options.columns = ParseColumnMap(c.map);
    const std::string problems = ProblemsOf(c.text, options);
    EXPECT_NE(problems.find(c.message), std::string::npos) << problems;
  }
  // The whole header, past its 20th name.
  ImportOptions options;
  // The rows mean nothing without their columns: none is read.
  options.columns = ParseColumnMap("heading=Name,line1=Phone");
  // The phone number has 51 digits, one too many for line1, so reading the row could add a second
  // problem. The count of 1 shows that it was not read.
  EXPECT_EQ(
      ReadCards("Nme;Phone\nAnna;" + std::string(51, '1') + "\n", options, 3)
          .problem_count,
      1);
  options.columns = ParseColumnMap("line2=Mobile Phon");
  EXPECT_NE(ProblemsOf(WebMailCsv(), options).find("48 \"Mobile Phone\""),
            std::string::npos);
  options.columns = ParseColumnMap("heading=Name,line1=Phone+Fax");
  options.format = TextFormat::kJson;
  // JSON has no header to check the map against, so a key counts as missing only when no card has
  // it. "Phone" is there, and only its partner "Fax" is reported.
  EXPECT_NE(ProblemsOf("[{\"Name\":\"Anna\",\"Phone\":\"1\"}]", options)
                .find("no card has the key \"Fax\" (for line1); the cards have "
                      "2 keys:\n  1 \"Name\"  2 \"Phone\""),
            std::string::npos);
  options.columns = ParseColumnMap("line2=Mobile Phon");
  EXPECT_NE(ProblemsOf("{\"Name\":\"A\",\"Mobile Phone\":\"1\"}", options)
                .find("no card has the key \"Mobile Phon\" (for line2); did "
                      "you mean \"Mobile Phone\"?"),
            std::string::npos);
}

TEST(CardTextTest, JsonLinesGoBothWays) {
  const std::vector<std::string> cards = {MakeRecord("A", "X"),
                                          MakeRecord("B")};
  const std::string lines = Export(TextFormat::kJsonLines, cards);
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "{\"heading\":\"A\",\"line1\":\"\",\"line2\":\"\",\"line3\":\"\","
            "\"line4\":\"\",\"code\":\"\",\"mark\":\"X\"}\n");
  // One object a line is read as such under either JSON name.
  EXPECT_EQ(Import(lines, Json()), cards);
  // What tells the two JSON forms apart is the input itself, an object where an array could start.
  // Blank lines between the objects and a last line without a line end are accepted, and absent
  // keys leave their fields blank.
  EXPECT_EQ(
      Import("\n{\"heading\":\"A\",\"mark\":\"X\"}\n\n{\"heading\":\"B\"}",
             Json()),
      cards);
}

std::vector<size_t> Find(std::vector<std::string> texts,
                         const std::vector<std::string>& cards,
                         bool exact = false) {
  // The matcher takes the records as one run of bytes, so each card must be exactly 256 bytes
  // long. The results are positions in that run counted from 0, the same as the indexes into
  // `cards`.
  std::string records;
  for (const std::string& card : cards) records += card;
  CardMatcher matcher(std::move(texts), exact);
  std::vector<size_t> found;
  matcher.FindIn(records, found);
  return found;
}

TEST(CardSearchTest, EveryTextInSomeFieldIgnoringCaseAndAccents) {
  const std::vector<std::string> cards = {
      MakeRecord("Smith, Anna", " ", "LDN", "Acme Ltd"),
      MakeRecord("Jos\x82 \x84\x91", "X", "", "", "", "", "anna smith"),
      MakeRecord(std::string(46, 'x') + "Smit", "h"),  // across two fields
      MakeRecord("Jose \x8E\x92", "X"),                // Jose ÄÆ, marked
  };
  // All texts must be found, but not in the same field: "smith" is in a heading and "acme" in
  // line1. The third card's heading ends in "Smit" and its mark is "h", so "smith" and "ith" must
  // not find it. "x" finds that card by its heading, while the two cards marked X stay out.
  const struct {
    std::vector<std::string> texts;
    std::vector<size_t> found;
    bool exact = false;
  } cases[] = {
      {{"SMITH"}, {0, 1}},   {{"smith", "acme"}, {0}}, {{"ldn", "anna"}, {0}},
      {{"JOS\x90"}, {1, 3}},                          // JOSÉ
      {{"jose"}, {1, 3}},    {{"\x8E\x92"}, {1, 3}},  // ÄÆ finds äæ
      {{"x"}, {2}},                                   // never the mark
      {{"smith "}, {}},                               // padding is no text
      {{"ith"}, {0, 1}},     {{""}, {0, 1, 2, 3}},     {{"Jos\x82"}, {1}, true},
      {{"jose"}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.texts, cards, c.exact), c.found) << c.texts.front();
  }
}

// Records are folded several bytes at a time: each byte is found by itself
// wherever it stands in them and whatever stands beside it, and letters by
// their other case.
TEST(CardSearchTest, EveryByteIsFoundWhereverItStands) {
  for (char beside : {'.', '\x82', '\xE1'}) {  // ASCII, é, ß
    // Sixteen starting places put the byte at each offset of a block of up to 16 bytes. The
    // neighbour stands on both sides of it, and as ß it also changes the length of the folded
    // text.
    for (size_t at = 0; at < 16; ++at) {
      const std::string before(at, beside);
      for (int b = 1; b < 256; ++b) {
        if (b == ' ') continue;
        const std::string text(1, static_cast<char>(b));
        EXPECT_EQ(Find({text}, {MakeRecord(before + text + beside)}),
                  std::vector<size_t>{0})
            << "byte " << b << " at " << at << " beside " << int{beside};
      }
      EXPECT_EQ(Find({"kowalski"}, {MakeRecord(before + "KOWALSKI")}),
                std::vector<size_t>{0})
          << "at " << at;
      EXPECT_EQ(Find({"\x8E"}, {MakeRecord(before + "\x84")}),  // Ä finds ä
                std::vector<size_t>{0})
          << "at " << at;
    }
  }
}

TEST(CardSearchTest, SharpSIsDoubleS) {
  // The ß is written in octal because an octal escape ends after three digits; in hex, the "e"
  // that follows would be read as part of the number.
  const std::vector<std::string> cards = {
      MakeRecord("Stra\341e"), MakeRecord("Strasse"), MakeRecord("STRASSE"),
      MakeRecord("Gro\341"), MakeRecord("Rose", " ", "", "GASSE")};
  // A match may begin or end in the middle of a ß: "ros" finds "Groß" by its first half. In an
  // exact search ß is only itself, and "strasse" finds nothing, as the cards have a capital S.
  const struct {
    std::vector<std::string> texts;
    std::vector<size_t> found;
    bool exact = false;
  } cases[] = {
      {{"strasse"}, {0, 1, 2}},  {{"stra\341e"}, {0, 1, 2}},
      {{"ss"}, {0, 1, 2, 3, 4}}, {{"\341"}, {0, 1, 2, 3, 4}},
      {{"sse"}, {0, 1, 2, 4}},   {{"as", "ga"}, {4}},
      {{"ros"}, {3, 4}},         {{"ross", "s"}, {3}},
      {{"\341"}, {0, 3}, true},  {{"strasse"}, {}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.texts, cards, c.exact), c.found) << c.texts.front();
  }
}

}  // namespace
}  // namespace quillbox
