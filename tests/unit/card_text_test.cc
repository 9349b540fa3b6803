#include "commands/card_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_search.h"
#include "store/card_store.h"
#include "support/cards.h"
#include "support/text_source.h"

namespace quillbox {
namespace {

using testing::EveryByteCards;
using testing::MakeRecord;
using testing::StringSource;

std::string Export(TextFormat format, const std::vector<std::string>& cards) {
  CardWriter writer(format);
  std::string out;
  writer.Begin(out);
  for (const std::string& card : cards)
    writer.Card(Record(card.data(), 256), out);
  writer.End(out);
  return out;
}

std::vector<std::string> Import(std::string text, ImportOptions options = {},
                                size_t step = 3) {
  StringSource source(std::move(text), step);
  CardReader reader(source, options);
  std::vector<std::string> cards;
  std::string record(kRecordLength, '\0');
  while (reader.Next(std::span<char, kRecordLength>(record.data(), 256))) {
    cards.push_back(record);
  }
  return cards;
}

ImportOptions Json() {
  ImportOptions options;
  options.format = TextFormat::kJson;
  return options;
}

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
  const std::string jones = MakeRecord(
      "Jones", "X", "AB", "1 \"Main\" St, Leeds", std::string("a\r\nb\0", 5));
  EXPECT_EQ(Export(TextFormat::kCsv, {jones, MakeRecord("Plain", " ")}),
            "heading,line1,line2,line3,line4,code,mark\r\n"
            "Jones,\"1 \"\"Main\"\" St, Leeds\",a\u266A\u25D9b\u2400,,,AB,X\r\n"
            "Plain,,,,,,\r\n");
}

TEST(CardTextTest, JsonIsOneArrayWithACardPerLine) {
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
  for (TextFormat format : {TextFormat::kCsv, TextFormat::kJson}) {
    ImportOptions options;
    options.format = format;
    for (size_t step : {size_t{1}, size_t{7}, size_t{1} << 16}) {
      EXPECT_EQ(Import(Export(format, cards), options, step), cards)
          << static_cast<int>(format) << " in steps of " << step;
    }
  }
}

TEST(CardTextTest, CsvFromOtherToolsIsRead) {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Import(c.text), std::vector<std::string>{anna}) << c.what;
  }
  EXPECT_EQ(Import("heading,line2\n\"two\nlines\",\"say \"\"hi\"\"\"\n"),
            std::vector<std::string>{
                MakeRecord("two\nlines", " ", "", "", "say \"hi\"")});
  // A header alone is a file with no cards.
  EXPECT_TRUE(Import("heading\r\n").empty());
}

TEST(CardTextTest, ColumnsMapPicksFieldsAndIgnoresTheRest) {
  ImportOptions options;
  options.columns =
      ParseColumnMap("heading=Name,line1=Company,line2=E-mail,code=Group");
  EXPECT_EQ(
      Import("Name,Notes,E-mail,Company,Group,heading\n"
             "Anna,\"long, ignored\",a@b.c,Acme,G1,x\n",
             options),
      std::vector<std::string>{MakeRecord("Anna", " ", "G1", "Acme", "a@b.c")});

  options.format = TextFormat::kJson;
  options.columns = ParseColumnMap("heading=Name,line1=Company,code=Group");
  EXPECT_EQ(Import("[{\"Name\":\"Anna\",\"tags\":[1,{\"a\":[true,null]}],"
                   "\"Group\":42,\"Company\":null}]",
                   options),
            std::vector<std::string>{MakeRecord("Anna", " ", "42")});
}

TEST(CardTextTest, LongAndUnmappableFieldsCanBeCutOrReplaced) {
  const std::string text = "heading,code\nAnna \xE2\x82\xAC,123456789\n";
  ImportOptions options;
  options.truncate = true;
  options.lossy = true;
  StringSource source(text);
  CardReader reader(source, options);
  std::string record(kRecordLength, '\0');
  ASSERT_TRUE(reader.Next(std::span<char, kRecordLength>(record.data(), 256)));
  EXPECT_EQ(record, MakeRecord("Anna ?", " ", "12345"));
  EXPECT_EQ(reader.cut_fields(), 1);
  EXPECT_EQ(reader.replaced_characters(), 1);
}

TEST(CardTextTest, GlyphsAndControlCharactersMapToTheirBytes) {
  EXPECT_EQ(TextToBytes("\u2400\u263A\x01\x7F\u2302\u00C7\u00A0 A"),
            std::string("\0\x01\x01\x7F\x7F\x80\xFF A", 9));
  EXPECT_THROW(TextToBytes("\u20AC"), CardTextError);
  EXPECT_THROW(TextToBytes(std::string("\0", 1)), CardTextError);
  for (const char* broken : {"\xC3", "\xC0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_THROW(TextToBytes(broken), CardTextError) << broken;
  }
}

// Every fault names its line and what is wrong, and comes before any card
// after it is handed out.
TEST(CardTextTest, BadInputIsRefusedWithItsLine) {
  const struct {
    bool json;
    std::string text;
    std::string message;
  } cases[] = {
      {false, "", "line 1: no header line"},
      {false, "heading,phone\nA,1\n", "line 1: unknown column \"phone\""},
      {false, "heading,heading\nA,B\n",
       "line 1: column \"heading\" appears twice"},
      {false, "heading\nA\n" + std::string(51, 'x') + "\n",
       "line 3: field heading: longer than 50 characters from \"x\" (U+0078), "
       "character 51"},
      {false, "heading,code\nA,\n\"B\",\xE2\x82\xAC\n",
       "line 3: field code: \"\xE2\x82\xAC\" (U+20AC) has no code page 437 "
       "byte"},
      {false, "heading\nA\xFF\n",
       "line 2: field heading: byte 0xFF is not UTF-8"},
      {false, "heading\n\xED\xA0\x80\n", "byte 0xED is not UTF-8"},
      {false, "heading\nab\"c\n", "line 2: a quote inside a field"},
      {false, "heading\n\"ab\"c\n", "line 2: text after the closing quote"},
      {false, "heading\n\"a\nb\n",
       "line 2: a quoted field has no closing quote"},
      {false, "heading,code\nA,B,C\n",
       "line 2: 3 fields where the header has 2"},
      {true, "", "line 1: not valid JSON: expected an array"},
      {true, "[{\"heading\":\"A\"}", "not valid JSON: expected ',' or ']'"},
      {true, "[{\"heading\":\"A\"}] x", "not valid JSON: text after the end"},
      {true, "[\n{\"phone\":\"1\"}]",
       "line 2: not valid JSON: unknown key \"phone\""},
      {true, "[{\"heading\":1,\"heading\":2}]",
       "key \"heading\" appears twice"},
      {true, "[{\"heading\":true}]", "field heading: the value is not text"},
      {true, "[{\"heading\":\"a\tb\"}]", "a control character inside a string"},
      {true, "[{\"heading\":\"\\ud800\"}]", "a lone surrogate"},
      {true, "[{\"heading\":\"\\u0000\"}]",
       "(U+0000) has no code page 437 byte"},
      {true, "[{\"heading\":01}]", "expected ',' or '}'"},
  };
  for (const auto& c : cases) {
    try {
      Import(c.text, c.json ? Json() : ImportOptions{});
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const CardTextError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what() << "\nwanted: " << c.message;
    }
  }
}

TEST(CardTextTest, ColumnsThatCannotBeMatchedAreRefused) {
  for (const char* map :
       {"heading", "phone=Phone", "heading=A,heading=B", "heading=A,line1=A"}) {
    EXPECT_THROW(ParseColumnMap(map), CardTextError) << map;
  }
  ImportOptions options;
  options.columns = ParseColumnMap("heading=Name");
  EXPECT_THROW(Import("name\nAnna\n", options), CardTextError);
  options.format = TextFormat::kJson;
  EXPECT_THROW(Import("[{\"name\":\"Anna\"}]", options), CardTextError);
}

std::vector<size_t> Find(std::vector<std::string> texts,
                         const std::vector<std::string>& cards) {
  std::string records;
  for (const std::string& card : cards) records += card;
  CardMatcher matcher(std::move(texts));
  std::vector<size_t> found;
  matcher.FindIn(records, found);
  return found;
}

TEST(CardSearchTest, EveryTextInSomeFieldIgnoringTheCaseOfAToZ) {
  const std::vector<std::string> cards = {
      MakeRecord("Smith, Anna", " ", "LDN", "Acme Ltd"),
      MakeRecord("\x82T\x82", "X", "", "", "", "", "anna smith"),
      MakeRecord(std::string(46, 'x') + "Smit", "h"),  // across two fields
  };
  const struct {
    std::vector<std::string> texts;
    std::vector<size_t> found;
  } cases[] = {
      {{"SMITH"}, {0, 1}},
      {{"smith", "acme"}, {0}},
      {{"ldn", "anna"}, {0}},
      {{"\x82t"}, {1}},
      {{"\x90T"}, {}},   // the capital of 0x82 is another
                         // byte
      {{"smith "}, {}},  // padding is no text
      {{"ith"}, {0, 1}},
      {{""}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.texts, cards), c.found) << c.texts.front();
  }
}

}  // namespace
}  // namespace quillbox
