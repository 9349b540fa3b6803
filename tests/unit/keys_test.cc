#include "platform/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace quillbox {

void PrintTo(const Key& key, std::ostream* out) {
  if (key.empty()) {
    *out << "(none)";
  } else if (key.IsExtended()) {
    *out << "NUL+" << static_cast<int>(key.scan_code());
  } else {
    *out << "char " << static_cast<int>(key.first());
  }
}

namespace {

using Keys = std::vector<Key>;

Key C(uint8_t c) { return Key::Char(c); }
Key X(uint8_t scan_code) { return Key::Extended(scan_code); }
const Key kUp = X(scan::kUp);
const Key kEsc = C(kEscape);

// All the keys in `bytes`, fed at once and then the end of input.
Keys DecodeAll(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes, 0);
  decoder.Finish();
  Keys keys;
  while (std::optional<Key> key = decoder.Next(0)) keys.push_back(*key);
  EXPECT_FALSE(decoder.HasPending());
  return keys;
}

struct Case {
  std::string bytes;
  Keys keys;
};

void ExpectDecodes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (char b : c.bytes)
      shown += std::to_string(static_cast<uint8_t>(b)) + " ";
    SCOPED_TRACE("bytes " + shown);
    EXPECT_EQ(DecodeAll(c.bytes), c.keys);
  }
}

TEST(KeyDecoderTest, PlainAndControlBytes) {
  ExpectDecodes({
      {"aZ9 ~", {C('a'), C('Z'), C('9'), C(' '), C('~')}},
      {"\r", {C(kEnter)}},
      {"\n", {C(kEnter)}},
      {"\r\n", {C(kEnter), C(kEnter)}},
      {"\x7f", {C(kBackspace)}},
      {"\b", {C(kBackspace)}},
      {"\t\x03\x1a\x1c", {C(9), C(3), C(26), C(28)}},
      {std::string("\0", 1), {X(3)}},
  });
}

TEST(KeyDecoderTest, SequencesOfCommonTerminals) {
  ExpectDecodes({
      // Cursor keys, normal and application mode, with modifiers, rxvt.
      {"\x1b[A\x1b[B\x1b[C\x1b[D",
       {kUp, X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD",
       {kUp, X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"\x1b[1;5A\x1b[1;2B\x1b[1;3C\x1b[5D",
       {kUp, X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      {"\x1b[a\x1bOb\x1bOc\x1b[d",
       {kUp, X(scan::kDown), X(scan::kRight), X(scan::kLeft)}},
      // Home and End in each of their forms.
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;5H\x1b[7^",
       {X('G'), X('G'), X('G'), X('G'), X('G'), X('G')}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~\x1b[8$",
       {X('O'), X('O'), X('O'), X('O'), X('O')}},
      // The editing block, with xterm and rxvt modifiers.
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {X(scan::kInsert), X(scan::kDelete), X(scan::kPageUp),
        X(scan::kPageDown)}},
      {"\x1b[2$\x1b[3;2~\x1b[5^\x1b[6@",
       {X(scan::kInsert), X(scan::kDelete), X(scan::kPageUp),
        X(scan::kPageDown)}},
      // Function keys: VT100 SS3, xterm with modifiers, VT220, Linux console.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {X(59), X(60), X(61), X(62)}},
      {"\x1b[1;2P\x1bO5Q\x1b[1;5R\x1b[1;3S", {X(59), X(60), X(61), X(62)}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {X(59), X(60), X(61), X(62), X(63)}},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {X(64), X(65), X(66), X(67), X(68)}},
      {"\x1b[23~\x1b[24~\x1b[24;5~\x1b[23^", {X(133), X(134), X(134), X(133)}},
      {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {X(59), X(60), X(61), X(62), X(63)}},
      // Shift+Tab, and the keypad in application mode.
      {"\x1b[Z", {X(15)}},
      {"\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn",
       {C(kEnter), C('0'), C('9'), C('+'), C('.')}},
  });
}

TEST(KeyDecoderTest, UnknownSequencesLeaveNothingBehind) {
  ExpectDecodes({
      {"\x1b[25~x", {C('x')}},                     // Shift+F3 on rxvt
      {"\x1b[200~ab\x1b[201~", {C('a'), C('b')}},  // bracketed paste
      {"\x1b[?1;2cx", {C('x')}},                   // a terminal's report
      {"\x1b[Ix\x1b[O", {C('x')}},                 // focus in and out
      {"\x1b[[Zx\x1bOXx", {C('x'), C('x')}},
      {"\x1b[" + std::string(40, '1') + "Ax",
       {C('1'), C('1'), C('1'), C('1'), C('1'), C('1'), C('1'), C('1'), C('1'),
        C('A'), C('x')}},
  });
}

TEST(KeyDecoderTest, EscapeBeforeAnotherKeyIsEscapeThenThatKey) {
  ExpectDecodes({
      {"\x1bx", {kEsc, C('x')}},  // Alt+x
      {"\x1b\x1b", {kEsc, kEsc}},
      {"\x1b\x1b[A", {kEsc, kUp}},
      {"\x1b\r", {kEsc, C(kEnter)}},
      {"\x1b[\r", {kEsc, C('['), C(kEnter)}},
      {"\x1bO\x7f", {kEsc, C('O'), C(kBackspace)}},
      {"\x1b\xc3\xa9", {kEsc, C(0x82)}},
  });
}

TEST(KeyDecoderTest, TheEndOfInputDecidesWhatIsHeldBack) {
  ExpectDecodes({
      {"a\x1b", {C('a'), kEsc}},
      {"\x1b[", {kEsc, C('[')}},  // Alt+[
      {"\x1bO", {kEsc, C('O')}},
      {"\x1b[1;", {}},  // a cut-off sequence is dropped
      {"\x1b[[", {}},
      {"\x1bO5", {}},
      {"\xc3", {}},
      {"\xe2\x94", {}},
  });
}

TEST(KeyDecoderTest, Utf8BecomesCodePage437) {
  ExpectDecodes({
      {"\xc3\xa9", {C(0x82)}},                           // é
      {"\xc3\xbc\xc3\x87", {C(0x81), C(0x80)}},          // üÇ
      {"\xe2\x96\x91\xe2\x95\x94", {C(0xB0), C(0xC9)}},  // ░╔
      {"\xc2\xbd\xce\xb2", {C(0xAB), C(0xE1)}},          // ½, and β as ß
      {"\xe2\x82\xac", {}},                              // € has no glyph
      {"\xf0\x9f\x98\x80", {}},                          // nor has an emoji
      {"\xe2\x99\xaa", {C(13)}},  // ♪ is the glyph of 13
  });
}

TEST(KeyDecoderTest, MalformedUtf8IsDroppedAndTheNextByteStartsAfresh) {
  ExpectDecodes({
      {"\x80"
       "a",
       {C('a')}},
      {"\xc3"
       "a",
       {C('a')}},
      {"\xe2\x82"
       "a",
       {C('a')}},
      {"\xc3\x1b[A", {kUp}},
      {"\xc0\xaf\xe0\x80\xaf", {}},  // overlong "/"
      {"\xed\xa0\x80", {}},          // a surrogate
      {"\xf4\x90\x80\x80", {}},      // past U+10FFFF
      {"\xf8\xff\xfe"
       "b",
       {C('b')}},
  });
}

TEST(KeyDecoderTest, ALoneEscapeWaitsForItsDeadline) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscapeDelayMs);
  EXPECT_EQ(decoder.Next(100), std::nullopt);
  EXPECT_EQ(decoder.Next(124), std::nullopt);
  EXPECT_EQ(decoder.Next(125), kEsc);
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoderTest, ASequenceMayArriveInPiecesWithinTheDelay) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100);
  EXPECT_EQ(decoder.Next(110), std::nullopt);
  decoder.Feed("[", 120);
  EXPECT_EQ(decoder.Deadline(), 145);  // counted from the last byte
  EXPECT_EQ(decoder.Next(130), std::nullopt);
  decoder.Feed("1;5", 140);
  decoder.Feed("A", 160);
  EXPECT_EQ(decoder.Next(160), kUp);
  EXPECT_EQ(decoder.Next(500), std::nullopt);
}

TEST(KeyDecoderTest, BytesAfterTheDelayDoNotJoinTheEscape) {
  KeyDecoder late;  // nobody asked for a key before the bytes came
  late.Feed("\x1b", 100);
  late.Feed("[A", 125);
  EXPECT_EQ(late.Next(125), kEsc);
  EXPECT_EQ(late.Next(125), C('['));
  EXPECT_EQ(late.Next(125), C('A'));

  KeyDecoder asked;
  asked.Feed("\x1b", 100);
  EXPECT_EQ(asked.Next(130), kEsc);
  asked.Feed("[A", 131);
  EXPECT_EQ(asked.Next(131), C('['));
  EXPECT_EQ(asked.Next(131), C('A'));
}

TEST(KeyDecoderTest, FinishDecidesAtOnce) {
  KeyDecoder decoder;
  decoder.Feed("x\x1b", 100);
  EXPECT_EQ(decoder.Next(100), C('x'));
  EXPECT_EQ(decoder.Next(100), std::nullopt);
  decoder.Finish();
  EXPECT_EQ(decoder.Next(100), kEsc);
  EXPECT_EQ(decoder.Next(100), std::nullopt);
}

TEST(KeyDecoderTest, AnIncompleteUtf8CharacterWaitsToo) {
  KeyDecoder decoder;
  decoder.Feed("\xe2", 0);
  EXPECT_EQ(decoder.Next(5), std::nullopt);
  decoder.Feed("\x96", 10);
  EXPECT_EQ(decoder.Next(20), std::nullopt);
  decoder.Feed("\x91", 30);
  EXPECT_EQ(decoder.Next(30), C(0xB0));

  decoder.Feed("\xe2\x96", 100);  // never finished
  EXPECT_EQ(decoder.Next(125), std::nullopt);
  EXPECT_FALSE(decoder.HasPending());
}

// However a read splits the bytes, the keys are the same.
TEST(KeyDecoderTest, SplitFeedsGiveTheSameKeys) {
  const std::string script =
      "a\x1b[1;5A\xc3\xa9\x1bOP\r\x1b[24~\xe2\x82\xac"
      "z\x1b[[B\x7f\x1bOM";
  const Keys whole = DecodeAll(script);
  ASSERT_EQ(whole.size(), 10u);
  for (size_t piece = 1; piece <= 4; ++piece) {
    SCOPED_TRACE(piece);
    KeyDecoder decoder;
    Keys keys;
    for (size_t i = 0; i < script.size(); i += piece) {
      decoder.Feed(std::string_view(script).substr(i, piece), 0);
      while (std::optional<Key> key = decoder.Next(0)) keys.push_back(*key);
    }
    decoder.Finish();
    while (std::optional<Key> key = decoder.Next(0)) keys.push_back(*key);
    EXPECT_EQ(keys, whole);
  }
}

TEST(KeyTest, UpperCaseChangesOnlyLetters) {
  EXPECT_EQ(C('q').UpperCase(), C('Q'));
  EXPECT_EQ(C('Q').UpperCase(), C('Q'));
  EXPECT_EQ(C('{').UpperCase(), C('{'));
  EXPECT_EQ(C(0x82).UpperCase(), C(0x82));
  EXPECT_EQ(X(scan::kUp).UpperCase(), X(scan::kUp));
  EXPECT_EQ(Key().UpperCase(), Key());
  EXPECT_EQ(X(scan::kUp).text(), std::string_view("\0H", 2));
}

}  // namespace
}  // namespace quillbox
