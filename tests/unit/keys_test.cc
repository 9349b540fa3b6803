#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "terminal/input_charset.h"

namespace quillbox {

void PrintTo(const Key& key, std::ostream* out) {
  if (key.empty()) {
    *out << "(none)";
  } else if (key.IsExtended()) {
    *out << "NUL+" << static_cast<int>(static_cast<uint8_t>(key.text()[1]));
  } else if (key.source() == KeySource::kPasteEnd) {
    *out << "paste end";
  } else {
    *out << "char " << static_cast<int>(key.first());
  }
  if (key.source() == KeySource::kText) *out << " (text)";
  if (key.source() == KeySource::kPaste) *out << " (pasted)";
}

namespace {

using Keys = std::vector<Key>;

Key C(uint8_t c) { return Key::Char(c); }
// A character typed outside ASCII: its byte, never a command.
Key N(uint8_t c) { return Key::NonAscii(c); }
Key X(uint8_t scan_code) { return Key::Extended(scan_code); }
const Key kUp = X(scan::kUp);
const Key kEsc = C(kEscape);
const Key kUnknown = X(0);

std::string Shown(std::string_view bytes) {
  std::string shown;
  for (char b : bytes) {
    auto c = static_cast<uint8_t>(b);
    if (c == 27) {
      shown += "ESC ";
    } else if (c > 32 && c < 127) {
      shown += std::string(1, b) + " ";
    } else {
      shown += std::to_string(c) + " ";
    }
  }
  return shown;
}

using Charset = std::shared_ptr<const InputCharset>;

// All the keys in `bytes`, fed at once and then the end of input.
Keys DecodeAll(std::string_view bytes, const Charset& charset = nullptr) {
  KeyDecoder decoder(charset);
  decoder.Feed(bytes, 0);
  decoder.Finish();
  Keys keys;
  while (std::optional<Key> key = decoder.Next(0)) keys.push_back(*key);
  EXPECT_FALSE(decoder.HasPending());
  return keys;
}

// The keys when `bytes` arrive in two reads split after `split` bytes, 10 ms
// apart, and nobody asks for a key until the end.
Keys DecodeSplit(std::string_view bytes, size_t split,
                 const Charset& charset = nullptr) {
  KeyDecoder decoder(charset);
  Keys keys;
  decoder.Feed(bytes.substr(0, split), 0);
  while (std::optional<Key> key = decoder.Next(5)) keys.push_back(*key);
  decoder.Feed(bytes.substr(split), 10);
  while (std::optional<Key> key = decoder.Next(10)) keys.push_back(*key);
  decoder.Finish();
  while (std::optional<Key> key = decoder.Next(10)) keys.push_back(*key);
  return keys;
}

struct Case {
  std::string bytes;
  Keys keys;
};

// Each case whole, and split in two at every byte.
void ExpectDecodes(const std::vector<Case>& cases,
                   const Charset& charset = nullptr) {
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes " + Shown(c.bytes));
    EXPECT_EQ(DecodeAll(c.bytes, charset), c.keys);
    for (size_t split = 1; split < c.bytes.size(); ++split) {
      SCOPED_TRACE("split after " + std::to_string(split));
      EXPECT_EQ(DecodeSplit(c.bytes, split, charset), c.keys);
    }
  }
}

// What a key without a character gives with each modifier on the PC, and
// how the terminals send it. xterm's modified form is "prefix;m final" with
// m 2 for Shift, 3 Alt, 5 Ctrl (tmux and screen send the same); rxvt and
// the Linux console send Alt as Escape before the key.
struct NamedKeyCase {
  const char* name;
  uint8_t plain, shift, ctrl, alt;
  std::vector<std::string> plain_forms;   // xterm normal and application
                                          // mode, tmux, screen, rxvt, Linux
                                          // console, VT220
  std::string xterm_prefix, xterm_final;  // "\e[1", "A": "\e[1;5A"
  std::string rxvt_shift, rxvt_ctrl;      // empty where rxvt has none
  std::string rxvt_plain;
};

const std::vector<NamedKeyCase> kNamedKeys = {
    {"Up",
     72,
     72,
     141,
     152,
     {"\e[A", "\eOA"},
     "\e[1",
     "A",
     "\e[a",
     "\eOa",
     "\e[A"},
    {"Down",
     80,
     80,
     145,
     160,
     {"\e[B", "\eOB"},
     "\e[1",
     "B",
     "\e[b",
     "\eOb",
     "\e[B"},
    {"Right",
     77,
     77,
     116,
     157,
     {"\e[C", "\eOC"},
     "\e[1",
     "C",
     "\e[c",
     "\eOc",
     "\e[C"},
    {"Left",
     75,
     75,
     115,
     155,
     {"\e[D", "\eOD"},
     "\e[1",
     "D",
     "\e[d",
     "\eOd",
     "\e[D"},
    {"Home",
     71,
     71,
     119,
     151,
     {"\e[H", "\eOH", "\e[1~"},
     "\e[1",
     "H",
     "\e[7$",
     "\e[7^",
     "\e[7~"},
    {"End",
     79,
     79,
     117,
     159,
     {"\e[F", "\eOF", "\e[4~"},
     "\e[1",
     "F",
     "\e[8$",
     "\e[8^",
     "\e[8~"},
    {"PgUp",
     73,
     73,
     132,
     153,
     {"\e[5~"},
     "\e[5",
     "~",
     "\e[5$",
     "\e[5^",
     "\e[5~"},
    {"PgDn",
     81,
     81,
     118,
     161,
     {"\e[6~"},
     "\e[6",
     "~",
     "\e[6$",
     "\e[6^",
     "\e[6~"},
    {"Insert",
     82,
     82,
     146,
     162,
     {"\e[2~"},
     "\e[2",
     "~",
     "\e[2$",
     "\e[2^",
     "\e[2~"},
    {"Delete",
     83,
     83,
     147,
     163,
     {"\e[3~"},
     "\e[3",
     "~",
     "\e[3$",
     "\e[3^",
     "\e[3~"},
    // rxvt and the Linux console give Shift+F1 and Shift+F2 as F11 and F12.
    {"F1",
     59,
     84,
     94,
     104,
     {"\eOP", "\e[11~", "\e[[A"},
     "\e[1",
     "P",
     "",
     "\e[11^",
     "\e[11~"},
    {"F2",
     60,
     85,
     95,
     105,
     {"\eOQ", "\e[12~", "\e[[B"},
     "\e[1",
     "Q",
     "",
     "\e[12^",
     "\e[12~"},
    {"F3",
     61,
     86,
     96,
     106,
     {"\eOR", "\e[13~", "\e[[C"},
     "\e[1",
     "R",
     "\e[25~",
     "\e[13^",
     "\e[13~"},
    {"F4",
     62,
     87,
     97,
     107,
     {"\eOS", "\e[14~", "\e[[D"},
     "\e[1",
     "S",
     "\e[26~",
     "\e[14^",
     "\e[14~"},
    {"F5",
     63,
     88,
     98,
     108,
     {"\e[15~", "\e[[E"},
     "\e[15",
     "~",
     "\e[28~",
     "\e[15^",
     "\e[15~"},
    {"F6",
     64,
     89,
     99,
     109,
     {"\e[17~"},
     "\e[17",
     "~",
     "\e[29~",
     "\e[17^",
     "\e[17~"},
    {"F7",
     65,
     90,
     100,
     110,
     {"\e[18~"},
     "\e[18",
     "~",
     "\e[31~",
     "\e[18^",
     "\e[18~"},
    {"F8",
     66,
     91,
     101,
     111,
     {"\e[19~"},
     "\e[19",
     "~",
     "\e[32~",
     "\e[19^",
     "\e[19~"},
    {"F9",
     67,
     92,
     102,
     112,
     {"\e[20~"},
     "\e[20",
     "~",
     "\e[33~",
     "\e[20^",
     "\e[20~"},
    {"F10",
     68,
     93,
     103,
     113,
     {"\e[21~"},
     "\e[21",
     "~",
     "\e[34~",
     "\e[21^",
     "\e[21~"},
    {"F11",
     133,
     135,
     137,
     139,
     {"\e[23~"},
     "\e[23",
     "~",
     "\e[23$",
     "\e[23^",
     "\e[23~"},
    {"F12",
     134,
     136,
     138,
     140,
     {"\e[24~"},
     "\e[24",
     "~",
     "\e[24$",
     "\e[24^",
     "\e[24~"},
};

std::string XtermModified(const NamedKeyCase& k, int m) {
  return k.xterm_prefix + ";" + std::to_string(m) + k.xterm_final;
}

TEST(KeyDecoderTest, EveryKeyWithoutACharacterInEveryTerminal) {
  for (const NamedKeyCase& k : kNamedKeys) {
    SCOPED_TRACE(k.name);
    std::vector<Case> cases;
    for (const std::string& form : k.plain_forms) {
      cases.push_back({form, {X(k.plain)}});
      cases.push_back({"\e" + form, {X(k.alt)}});  // rxvt, Linux console
    }
    cases.push_back({XtermModified(k, 2), {X(k.shift)}});
    cases.push_back({XtermModified(k, 5), {X(k.ctrl)}});
    cases.push_back({XtermModified(k, 3), {X(k.alt)}});
    cases.push_back({XtermModified(k, 6), {X(k.ctrl)}});  // Ctrl+Shift
    cases.push_back({XtermModified(k, 7), {X(k.alt)}});   // Ctrl+Alt
    cases.push_back({XtermModified(k, 9), {X(k.alt)}});   // Meta
    cases.push_back({k.rxvt_plain, {X(k.plain)}});
    if (!k.rxvt_shift.empty()) cases.push_back({k.rxvt_shift, {X(k.shift)}});
    cases.push_back({k.rxvt_ctrl, {X(k.ctrl)}});
    cases.push_back({"\e" + k.rxvt_ctrl, {X(k.alt)}});
    ExpectDecodes(cases);
  }
}

TEST(KeyDecoderTest, OlderModifierForms) {
  ExpectDecodes({
      {"\eO2P", {X(84)}},  // xterm before the CSI form: Shift+F1
      {"\eO5A", {X(141)}},
      {"\eO3S", {X(107)}},
      {"\e[5A", {kUp}},  // a count, not a modifier
      {"\e[1;2C", {X(scan::kRight)}},
  });
}

TEST(KeyDecoderTest, KeysWithACharacterAndTheirModifiers) {
  ExpectDecodes({
      {"aZ9 ~", {C('a'), C('Z'), C('9'), C(' '), C('~')}},
      {"\r", {C(kEnter)}},
      {"\n", {C(kEnter)}},
      {"\r\n", {C(kEnter), C(kEnter)}},
      {"\x7f", {C(kBackspace)}},
      {"\b", {C(kBackspace)}},
      {"\t\x03\x1a\x1c", {C(9), C(3), C(26), C(28)}},
      {std::string("\0", 1), {X(3)}},
      {"\e[Z", {X(15)}},                               // Shift+Tab
      {"\e[27;5;9~", {X(148)}},                        // Ctrl+Tab, xterm
      {"\e[9;5u", {X(148)}},                           // Ctrl+Tab, libvterm
      {"\e[27;2;9~\e[9;2u", {X(15), X(15)}},           // Shift+Tab, those forms
      {"\e\r\e\n\e[13;3u", {X(28), X(28), X(28)}},     // Alt+Enter
      {"\e\x7f\e\b\e[127;3u", {X(14), X(14), X(14)}},  // Alt+Backspace
      {"\e[99;5u\e[13;2u", {C(3), C(kEnter)}},         // Ctrl+C, Shift+Enter
  });
}

TEST(KeyDecoderTest, AltWithALetterOrDigitIsItsScanCode) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int first[] = {16, 30, 44};
  std::vector<Case> cases;
  for (int row = 0; row < 3; ++row) {
    for (size_t i = 0; i < rows[row].size(); ++i) {
      uint8_t scan = static_cast<uint8_t>(first[row] + i);
      char letter = rows[row][i];
      cases.push_back({std::string("\e") + letter, {X(scan)}});
      cases.push_back(
          {std::string("\e") + static_cast<char>(letter - 32), {X(scan)}});
    }
  }
  const std::string digits = "1234567890";
  for (size_t i = 0; i < digits.size(); ++i) {
    cases.push_back(
        {std::string("\e") + digits[i], {X(static_cast<uint8_t>(120 + i))}});
  }
  cases.push_back({"\e-", {X(130)}});
  cases.push_back({"\e=", {X(131)}});
  ExpectDecodes(cases);
}

TEST(KeyDecoderTest, TheKeypadGivesItsCharactersInBothModes) {
  ExpectDecodes({
      // Application mode; numeric mode sends the characters themselves.
      {"\eOM", {C(kEnter)}},
      {"\eOk\eOm\eOj\eOo\eOn\eOl\eOX",
       {C('+'), C('-'), C('*'), C('/'), C('.'), C(','), C('=')}},
      {"\eOp\eOq\eOr\eOs\eOt\eOu\eOv\eOw\eOx\eOy",
       {C('0'), C('1'), C('2'), C('3'), C('4'), C('5'), C('6'), C('7'), C('8'),
        C('9')}},
      {"0123456789+-*/.\r",
       {C('0'), C('1'), C('2'), C('3'), C('4'), C('5'), C('6'), C('7'), C('8'),
        C('9'), C('+'), C('-'), C('*'), C('/'), C('.'), C(kEnter)}},
  });
}

TEST(KeyDecoderTest, EscapeWithAnythingElseIsOneUnknownKey) {
  ExpectDecodes({
      {"\e!x", {kUnknown, C('x')}},
      {"\e[x", {kUnknown}},                 // "x" is the final byte of a CSI
      {"\e\xc3\xa9x", {kUnknown, C('x')}},  // Alt+é
      {"\e\x01x", {kUnknown, C('x')}},
      {"\e\tx", {kUnknown, C('x')}},
      {"\e\xffx", {kUnknown, C('x')}},
  });
}

TEST(KeyDecoderTest, EveryUnknownSequenceIsOneKey) {
  const std::string sequences[] = {
      "\e[25;5;7;1q",                      // several parameters
      "\e[1;2 q",                          // an intermediate
      "\e[1!\"#%&'()*+,-./p",              // every intermediate
      "\e[>0;95;0c",                       //
      "\e[I",                              // focus in
      "\e[O",                              // focus out
      "\e[E",                              // keypad 5
      "\e[1;5E",                           //
      "\e[[Z",                             //
      "\e[99~",                            //
      "\e[" + std::string(64, '1') + "A",  // longer than any key's
      "\eOE",                              //
      "\eO1;2P",                           //
      "\eO~",                              //
      "\eO5 Z",                            //
      "\e\e[99~",                          // with Alt
      "\e\eOz",                            //
  };
  for (const std::string& s : sequences) {
    ExpectDecodes({{s + "x", {kUnknown, C('x')}}});
  }
}

TEST(KeyDecoderTest, ABytesThatNoSequenceHoldsEndsIt) {
  ExpectDecodes({
      {"\e[1;\rx", {kUnknown, C(kEnter), C('x')}},
      {"\e[\x7f", {kUnknown, C(kBackspace)}},
      {"\e[1\e[A", {kUnknown, kUp}},
      {"\eO\rx", {X(24), C(kEnter), C('x')}},  // Alt+O, then Enter
      {"\e[\xc3\xa9", {kUnknown, N(0x82)}},
  });
}

TEST(KeyDecoderTest, WhatIsLeftAtTheEndOfInput) {
  ExpectDecodes({
      {"a\e", {C('a'), kEsc}},
      {"\e\e", {kEsc, kEsc}},
      {"\e\ex", {kEsc, X(45)}},
      {"\e\e\e", {kEsc, kEsc, kEsc}},
      {"\e[", {kUnknown}},  // Alt+[
      {"\eO", {X(24)}},     // Alt+O
      {"\e[1;", {kUnknown}},
      {"\e[[", {kUnknown}},
      {"\eO5", {kUnknown}},
      {"\e\e[", {kUnknown}},
  });
}

TEST(KeyDecoderTest, Utf8BecomesCodePage437) {
  ExpectDecodes({
      {"\xc3\xa9", {N(0x82)}},                           // é
      {"\xc3\xbc\xc3\x87", {N(0x81), N(0x80)}},          // üÇ
      {"\xe2\x96\x91\xe2\x95\x94", {N(0xB0), N(0xC9)}},  // ░╔
      {"\xc2\xbd\xce\xb2", {N(0xAB), N(0xE1)}},          // ½, and β as ß
      {"\xc3\xb8\xc5\x81", {N('o'), N('L')}},  // øŁ as their plain letters
      {"\xe2\x80\x99", {N('\'')}},             // ’ as '
      {"\xe2\x82\xac", {}},  // € has neither a glyph nor one plain letter
      {"\xe7\x8e\x8b", {}},  // nor has 王 ("wang")
      {"\xf0\x9f\x98\x80", {}},
      // Typed text is never Backspace or Enter: the glyphs of 8 and 13 are
      // dropped, those of 10, 127, 21 and 20 are text.
      {"\xe2\x97\x98\xe2\x99\xaa", {}},
      {"\xe2\x97\x99\xe2\x8c\x82\xc2\xa7\xc2\xb6",
       {N(10), N(127), N(21), N(20)}},
  });
}

TEST(KeyDecoderTest, BytesThatBeginNoUtf8AreThemselves) {
  ExpectDecodes({
      {"\x80"
       "a",
       {N(0x80), C('a')}},
      {"\xc3"
       "a",
       {N(0xC3), C('a')}},
      {"\xe2\x82"
       "a",
       {N(0xE2), N(0x82), C('a')}},
      {"\xc3\e[A", {N(0xC3), kUp}},
      {"\xc3\xc3\xa9", {N(0xC3), N(0x82)}},  // a lead byte, then é
      {"\xc0\xaf", {N(0xC0), N(0xAF)}},      // overlong "/"
      {"\xe0\x80\xaf", {N(0xE0), N(0x80), N(0xAF)}},
      {"\xed\xa0\x80", {N(0xED), N(0xA0), N(0x80)}},  // a surrogate
      {"\xf4\x90\x80\x80", {N(0xF4), N(0x90), N(0x80), N(0x80)}},
      {"\xff\xfe\xe9", {N(0xFF), N(0xFE), N(0xE9)}},  // Latin-1 "é"
      {"\xc3", {N(0xC3)}},
  });
}

// A terminal that is not UTF-8 sends its locale's character set; an ASCII
// locale's terminal sends Latin-1.
TEST(KeyDecoderTest, ATerminalInAnotherCharacterSet) {
  EXPECT_EQ(InputCharset::ForCodeset("UTF-8"), nullptr);
  for (const char* latin1 : {"ISO-8859-1", "ANSI_X3.4-1968", "NO-SUCH-SET"}) {
    SCOPED_TRACE(latin1);
    ExpectDecodes(
        {
            {"\xe9", {N(0x82)}},                // é
            {"\xdf\xbd", {N(0xE1), N(0xAB)}},   // ß½, no UTF-8 here
            {"\xa7\xb6", {N(21), N(20)}},       // § ¶
            {"\x1b\xe9x", {kUnknown, C('x')}},  // Alt+é
            {"a\x9b"
             "1;2Ab",
             {C('a'), C('b')}},             // 8-bit CSI
            {"a\x8fPb", {C('a'), C('b')}},  // SS3
            {"r\x9d"
             "11;rgb:0\aq",
             {C('r'), C('q')}},                 // OSC
            {"r\x90x\e\\q", {C('r'), C('q')}},  // DCS
            {"r\x9d"
             "0;t\x9cq",
             {C('r'), C('q')}},       // 8-bit ST
            {"\x85\x9cx", {C('x')}},  // other C1 controls
            {"\x9b\e[A", {kUp}},
        },
        InputCharset::ForCodeset(latin1));
  }
  // Only a byte that is a C1 control in the set begins a sequence.
  ExpectDecodes({{"\x80\x9b"
                  "Ax\x93",
                  {N('>'), C('A'), C('x'), N('"')}}},  // € › A x “
                InputCharset::ForCodeset("CP1252"));
  // Characters of several bytes, whose later bytes may be ASCII.
  ExpectDecodes(
      {
          {"\x89\x41", {}},  // 陰: no byte, nor one plain letter, and no "A"
          {"\x83\xbf"
           "a",
           {N(0xE0), C('a')}},  // α
          {"\x83\e[A", {kUp}},  // cut short
      },
      InputCharset::ForCodeset("SHIFT_JIS"));
}

TEST(KeyDecoderTest, ALoneEscapeWaitsForItsDeadline) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscapeDelayMs);
  EXPECT_EQ(decoder.Next(100), std::nullopt);
  EXPECT_EQ(decoder.Next(100 + KeyDecoder::kEscapeDelayMs - 1), std::nullopt);
  EXPECT_EQ(decoder.Next(100 + KeyDecoder::kEscapeDelayMs), kEsc);
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

TEST(KeyDecoderTest, ABegunSequenceWaitsAsLongAsItsBytesKeepComing) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 100);
  EXPECT_EQ(decoder.Next(110), std::nullopt);
  decoder.Feed("[", 120);
  EXPECT_EQ(decoder.Deadline(), 120 + KeyDecoder::kSequenceDelayMs);
  EXPECT_EQ(decoder.Next(500), std::nullopt);
  decoder.Feed("1;", 600);
  decoder.Feed("5", 1000);
  EXPECT_EQ(decoder.Next(1400), std::nullopt);
  decoder.Feed("C", 1450);
  EXPECT_EQ(decoder.Next(1450), X(116));
  EXPECT_EQ(decoder.Next(5000), std::nullopt);

  decoder.Feed("\x1b[1;5", 2000);  // never finished: one key all the same
  EXPECT_EQ(decoder.Next(2499), std::nullopt);
  EXPECT_EQ(decoder.Next(2500), kUnknown);
  decoder.Feed("C", 2600);  // too late to join
  EXPECT_EQ(decoder.Next(2600), C('C'));
}

// A sequence whose bytes after the Escape come `delay_ms` late, the
// Escape asked for in between or not: within the escape delay it is the key
// itself, later Escape and nothing else, and after the sequence delay the
// bytes are typed characters again.
TEST(KeyDecoderTest, ASequenceSplitAfterItsEscapeNeverGivesItsTail) {
  struct Split {
    std::string tail;
    Key whole;
  };
  const Split kSplits[] = {{"[C", X(scan::kRight)}, {"OP", X(scan::kF1)},
                           {"Os", C('3')},          {"[A", kUp},
                           {"[1;5C", X(116)},       {"[[A", X(scan::kF1)}};
  const int64_t kDelays[] = {30, KeyDecoder::kEscapeDelayMs, 400,
                             KeyDecoder::kSequenceDelayMs - 1};
  for (const Split& split : kSplits) {
    for (int64_t delay : kDelays) {
      for (bool asked : {false, true}) {
        SCOPED_TRACE(Shown(split.tail) + " after " + std::to_string(delay) +
                     " ms" + (asked ? ", asked" : ""));
        KeyDecoder decoder;
        Keys keys;
        decoder.Feed("\x1b", 1000);
        if (asked) {
          while (std::optional<Key> key = decoder.Next(1000 + delay)) {
            keys.push_back(*key);
          }
        }
        decoder.Feed(split.tail, 1000 + delay);
        decoder.Feed("x", 1000 + delay + 1);
        decoder.Finish();
        while (std::optional<Key> key = decoder.Next(1000 + delay + 1)) {
          keys.push_back(*key);
        }
        if (delay < KeyDecoder::kEscapeDelayMs) {
          EXPECT_EQ(keys, (Keys{split.whole, C('x')}));
        } else {
          EXPECT_EQ(keys, (Keys{kEsc, C('x')}));
        }
      }
    }
  }

  KeyDecoder late;  // past the sequence delay: typed, not a sequence
  late.Feed("\x1b", 0);
  late.Feed("[A", KeyDecoder::kSequenceDelayMs);
  EXPECT_EQ(late.Next(KeyDecoder::kSequenceDelayMs), kEsc);
  EXPECT_EQ(late.Next(KeyDecoder::kSequenceDelayMs), C('['));
  EXPECT_EQ(late.Next(KeyDecoder::kSequenceDelayMs), C('A'));

  // A reader that was busy knows the bytes came no later than its last
  // look, which decides.
  KeyDecoder busy;
  busy.Feed("\x1b", 0);
  EXPECT_EQ(busy.Next(200), kEsc);
  busy.Feed("[C", 3000, 250);
  EXPECT_EQ(busy.Next(3000), std::nullopt);
  EXPECT_FALSE(busy.HasPending());
}

// The cost: "[" or "O" typed soon after Escape begins a sequence, lost.
TEST(KeyDecoderTest, TypedAfterALoneEscapeABracketOrOBeginsASequence) {
  KeyDecoder decoder;
  Keys keys;
  decoder.Feed("\x1b", 0);
  int64_t now = 200;
  for (char c : std::string("Oslo")) {
    decoder.Feed(std::string(1, c), now);
    now += 150;
  }
  while (std::optional<Key> key = decoder.Next(now)) keys.push_back(*key);
  EXPECT_EQ(keys, (Keys{kEsc, C('l'), C('o')}));

  KeyDecoder other;  // any other key ends the window
  other.Feed("\x1b", 0);
  other.Feed("a", 200);
  other.Feed("[", 300);
  EXPECT_EQ(other.Next(300), kEsc);
  EXPECT_EQ(other.Next(300), C('a'));
  EXPECT_EQ(other.Next(300), C('['));
}

// Strings and reports a terminal sends unasked, or that another program
// asked for, give no key at all, the letters in them least of all.
TEST(KeyDecoderTest, ControlStringsAndMouseReportsAreNoKeys) {
  const std::string strings[] = {
      "\e]11;rgb:0000/0000/0000\e\\",  // OSC, ended by ST
      "\e]11;rgb:ffff/ffff/ffff\a",    // and by BEL
      "\e]0;\xc3\xa9t\xc3\xa9\a",      // UTF-8 inside
      "\eP1$r0m\e\\",                  // DCS
      "\e_Gi=1;OK\e\\",                // APC
      "\e^privacy\e\\",                // PM
      "\eXstart of string\e\\",        // SOS
      "\e]\a",                         // empty
      "\e[M !!",                       // X10 mouse
      "\e[M\x20\xff\xc3",              // far right, far down
      "\e[M\x1b[A",                    // bytes of any value
      "\e[<0;10;20M",                  // SGR mouse, press
      "\e[<0;10;20m",                  // and release
      "\e[32;10;20M",                  // urxvt mouse
      "\e[?1;2c",                      // device attributes
      "\e[?0u",                        // kitty's flags
      "\e[201~",                       // the end of no paste
  };
  for (const std::string& s : strings) {
    ExpectDecodes({{"r" + s + "q", {C('r'), C('q')}}});
  }
  ExpectDecodes({
      // An Escape that is not ST ends the string and begins a key.
      {"\e]11;rgb\e[Ax", {kUp, C('x')}},
      // With nothing after them they are Alt with that key.
      {"\eP", {X(25)}},
      {"\eX", {X(45)}},
      {"\e]", {kUnknown}},
      {"\e^", {kUnknown}},
      {"\e_", {kUnknown}},
  });

  KeyDecoder cut;  // a string that never ends ends when its bytes stop
  cut.Feed("\e]11;rgb:00", 0);
  EXPECT_EQ(cut.Deadline(), KeyDecoder::kSequenceDelayMs);
  EXPECT_EQ(cut.Next(KeyDecoder::kSequenceDelayMs), std::nullopt);
  EXPECT_FALSE(cut.HasPending());
  cut.Feed("rq", KeyDecoder::kSequenceDelayMs + 1);
  EXPECT_EQ(cut.Next(KeyDecoder::kSequenceDelayMs + 1), C('r'));

  KeyDecoder alt;  // Alt+P alone, decided by time
  alt.Feed("\eP", 0);
  EXPECT_EQ(alt.Next(KeyDecoder::kEscapeDelayMs - 1), std::nullopt);
  EXPECT_EQ(alt.Next(KeyDecoder::kEscapeDelayMs), X(25));
}

TEST(KeyDecoderTest, KittyKeysGiveTheirCharacters) {
  ExpectDecodes({
      {"\e[97u\e[97;2u\e[97:65;2u", {C('a'), C('A'), C('A')}},
      {"\e[49;2u\e[49:33;2u", {C('1'), C('!')}},     // Shift from the field
      {"\e[97;65u\e[97;66u", {C('A'), C('a')}},      // Caps Lock
      {"\e[97;2;65u\e[0;;8364u", {C('A')}},          // text; € has no glyph
      {"\e[233u\e[233:201;2u", {N(0x82), N(0x90)}},  // é, É
      {"\e[97;3u\e[97;5u\e[97;6u", {X(30), C(1), C(1)}},
      {"\e[97;1:3u\e[57441;2u\e[57360u", {}},  // a release, Shift, Num Lock
      {"\e[57399u\e[57408;129u\e[57409u\e[57413u\e[57414u\e[57415u",
       {C('0'), C('9'), C('.'), C('+'), C(kEnter), C('=')}},
      {"\e[57417u\e[57420;5u\e[57426u", {X(scan::kLeft), X(145), X(83)}},
      {"\e[9834u\e[9688u\e[9689u", {N(10)}},  // ♪ ◘ dropped, ◙ stays
      {"\e[57427u\e[57376u\e[1114112u", {kUnknown, kUnknown, kUnknown}},
  });
}

// A paste is pasted keys, whatever its bytes would be as typed, up to its
// end; split anywhere, it is the same.
TEST(KeyDecoderTest, APasteIsPastedKeysUpToItsEnd) {
  auto pasted = [](std::string_view text) {
    Keys keys;
    for (char c : text) keys.push_back(C(static_cast<uint8_t>(c)).Pasted());
    return keys;
  };
  auto with = [](Keys keys, std::initializer_list<Key> more) {
    keys.insert(keys.end(), more);
    return keys;
  };
  const Key kEnd = Key::PasteEnd();
  ExpectDecodes({
      {"\e[200~ECLP\e[201~q", with(pasted("ECLP"), {kEnd, C('q')})},
      // CR, LF and CR LF are one break each; a tab is a space, other
      // controls go.
      {"\e[200~a\r\nb\nc\rd\n\re\x01\x7f\tf\e[201~",
       with(pasted("a\rb\rc\rd\r\re f"), {kEnd})},
      // Sequences inside are text, Escape dropped; only the end ends it.
      {"\e[200~\e[A\e[20x\e[201~", with(pasted("[A[20x"), {kEnd})},
      {"\e[200~\xc3\xa9\xc3\xb8\e[201~",
       {N(0x82).Pasted(), N('o').Pasted(), kEnd}},
      {"\e[200~\e[200~x\e[201~\e[201~", with(pasted("[200~x"), {kEnd})},
  });
}

TEST(KeyDecoderTest, APasteWhoseEndNeverComesEndsWhenItsBytesStop) {
  const int64_t kDelay = KeyDecoder::kPasteDelayMs;
  for (std::string_view tail : {"", "\e"}) {
    SCOPED_TRACE(Shown(tail));
    KeyDecoder decoder;
    decoder.Feed("\e[200~a", 0);
    decoder.Feed(std::string(tail), 0);
    EXPECT_EQ(decoder.Next(0), C('a').Pasted());
    // A slow link keeps it open as long as bytes keep coming.
    decoder.Feed("b", kDelay - 1);
    EXPECT_EQ(decoder.Next(kDelay), C('b').Pasted());
    EXPECT_EQ(decoder.Next(2 * kDelay - 2), std::nullopt);
    EXPECT_EQ(decoder.Next(2 * kDelay - 1), Key::PasteEnd());
    decoder.Feed("q", 2 * kDelay);
    EXPECT_EQ(decoder.Next(2 * kDelay), C('q'));
  }
}

// A deadline whose expiry gives no key can leave the next one due: a lead
// byte that never got its second, dropped at the sequence delay, then the
// paste's own end, both long past when the program looks again.
TEST(KeyDecoderTest, EverythingDueComesOutAtOneLook) {
  KeyDecoder decoder(InputCharset::ForCodeset("SHIFT_JIS"));
  decoder.Feed("\e[200~", 0);
  decoder.Feed("\x85", 0);
  EXPECT_EQ(decoder.Next(2 * KeyDecoder::kPasteDelayMs), Key::PasteEnd());
  EXPECT_FALSE(decoder.HasPending());
}

// While browsing, Escape waits the longer delay for a key to be Alt with,
// and what ESC [ or ESC O begins waits for its end at any delay; the other
// waits keep the short delay.
TEST(KeyDecoderTest, WhileBrowsingNoSplitSequenceGivesItsTail) {
  const int64_t kLong = KeyDecoder::kSequenceDelayMs;
  const int64_t kLate = 100 * kLong;
  struct Step {
    std::string bytes;
    int64_t at;
  };
  struct SplitCase {
    const char* name;
    KeyWait wait;
    std::vector<Step> steps;
    Keys keys;
  };
  const SplitCase kCases[] = {
      {"Alt+C", KeyWait::kBrowser, {{"\e", 0}, {"c", kLong - 1}}, {X(46)}},
      {"Escape, then c",
       KeyWait::kEditor,
       {{"\e", 0}, {"c", kLong - 1}},
       {kEsc, C('c')}},
      {"Escape, then c late",
       KeyWait::kBrowser,
       {{"\e", 0}, {"c", kLong}},
       {kEsc, C('c')}},
      {"ESC [ and C late",
       KeyWait::kBrowser,
       {{"\e[", 0}, {"C", kLate}},
       {X(scan::kRight)}},
      {"ESC O and P late",
       KeyWait::kBrowser,
       {{"\eO", 0}, {"P", kLate}},
       {X(scan::kF1)}},
      {"ESC, then [A late",
       KeyWait::kBrowser,
       {{"\e", 0}, {"[A", kLate}},
       {kEsc}},
      {"ESC, then OP late",
       KeyWait::kBrowser,
       {{"\e", 0}, {"OP", kLate}},
       {kEsc}},
      {"ESC [ in the editor",
       KeyWait::kEditor,
       {{"\e[", 0}, {"C", kLate}},
       {kUnknown, C('C')}},
      {"a typed [ in the editor",
       KeyWait::kEditor,
       {{"\e", 0}, {"[", kLate}},
       {kEsc, C('[')}},
      {"at the list", KeyWait::kAny, {{"\e", 0}, {"[A", kLong - 1}}, {kEsc}},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    decoder.set_wait(c.wait);
    Keys keys;
    for (const Step& step : c.steps) {
      // Asked for a key just before the bytes come, as a waiting program.
      while (std::optional<Key> key = decoder.Next(step.at - 1)) {
        keys.push_back(*key);
      }
      decoder.Feed(step.bytes, step.at);
      while (std::optional<Key> key = decoder.Next(step.at)) {
        keys.push_back(*key);
      }
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// Where the terminal sends kitty's keys, a lone ESC byte is only ever the
// start of a sequence, at any delay.
TEST(KeyDecoderTest, WithKittyKeysALoneEscapeByteWaitsForItsSequence) {
  for (KeyWait wait : {KeyWait::kEditor, KeyWait::kBrowser}) {
    KeyDecoder decoder;
    decoder.UseKittyKeys();
    decoder.set_wait(wait);
    decoder.Feed("\e", 0);
    EXPECT_EQ(decoder.Deadline(), std::nullopt);
    EXPECT_EQ(decoder.Next(1000000), std::nullopt);
    decoder.Feed("[27u\e", 1000000);
    EXPECT_EQ(decoder.Next(1000000), kEsc);
    decoder.Feed("c", 2000000);
    EXPECT_EQ(decoder.Next(2000000), X(46));
  }
}

// The protocol's own forms under flag 1 (disambiguate): Escape, Alt and
// Ctrl with keys, the keypad, and each modifier bit in its place.
TEST(KeyDecoderTest, KittyFlagOneKeysKeepTheirPcKeys) {
  ExpectDecodes({
      {"\e[27u", {kEsc}},
      {"\e[97;3u\e[49;3u\e[13;3u\e[127;3u", {X(30), X(120), X(28), X(14)}},
      {"\e[99;5u\e[122;5u\e[9;5u", {C(3), C(26), X(148)}},
      {"\e[9;2u", {X(15)}},
      {"\e[57414u\e[57409u\e[57399;129u", {C(kEnter), C('.'), C('0')}},
      {"\e[27;3u", {kUnknown}},
      // Shift 1, Alt 2, Ctrl 4, Super 8, Hyper 16, Meta 32: Meta is Alt,
      // Super and Hyper change nothing.
      {"\e[99;33u\e[99;9u\e[99;17u\e[99;41u", {X(46), C('c'), C('c'), X(46)}},
  });
}

TEST(KeyDecoderTest, ATerminalsAnswersAreReportedAndNoKeys) {
  KeyDecoder decoder;
  decoder.Feed("a\e[?1", 0);
  decoder.Feed("u\e[?62;22cb", 10);
  EXPECT_TRUE(decoder.kitty_answered());
  EXPECT_TRUE(decoder.attributes_answered());
  EXPECT_EQ(decoder.Next(10), C('a'));
  EXPECT_EQ(decoder.Next(10), C('b'));
  EXPECT_EQ(decoder.Next(10), std::nullopt);

  KeyDecoder other;
  other.Feed("\e[?1;2c", 0);
  EXPECT_FALSE(other.kitty_answered());
  EXPECT_TRUE(other.attributes_answered());
}

TEST(KeyDecoderTest, BytesFedTogetherAreNeverSplitByTime) {
  KeyDecoder decoder;
  decoder.Feed("\x1bx\x1b[1;5", 0);
  EXPECT_EQ(decoder.Next(10000), X(45));
  EXPECT_EQ(decoder.Next(10000), kUnknown);
  EXPECT_EQ(decoder.Next(10000), std::nullopt);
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

TEST(KeyDecoderTest, AUtf8CharacterSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  decoder.Feed("\xe2", 0);
  EXPECT_EQ(decoder.Next(100), std::nullopt);
  decoder.Feed("\x96", 200);
  EXPECT_EQ(decoder.Next(300), std::nullopt);
  decoder.Feed("\x91", 400);
  EXPECT_EQ(decoder.Next(400), N(0xB0));
}

TEST(KeyDecoderTest, DropReadyKeepsASequenceThatIsStillArriving) {
  KeyDecoder decoder;
  decoder.Feed("ab\x1b[1;", 0);
  decoder.DropReady();
  decoder.Feed("5C", 10);
  EXPECT_EQ(decoder.Next(10), X(116));
  EXPECT_EQ(decoder.Next(10), std::nullopt);
}

// Whole sequences mixed with command letters, cut into reads anywhere, give
// the letters as the only characters.
TEST(KeyDecoderTest, SequencesNeverLeakCharacters) {
  std::vector<std::string> sequences;
  for (const NamedKeyCase& k : kNamedKeys) {
    for (const std::string& form : k.plain_forms) {
      sequences.push_back(form);
      sequences.push_back("\e" + form);
    }
    for (int m = 2; m <= 8; ++m) sequences.push_back(XtermModified(k, m));
    sequences.push_back(k.rxvt_ctrl);
    if (!k.rxvt_shift.empty()) sequences.push_back(k.rxvt_shift);
  }
  for (const char* s :
       {"\e[Z", "\e[9;5u", "\e[27;5;9~", "\e[200~x\e[201~", "\e[?1;2c",
        "\e[<0;10;20M", "\e]11;rgb:ffff/0000/0000\e\\", "\eP1$r0m\a", "\e[M !!",
        "\e[I", "\e[1;2 q", "\eOE", "\e\e[99~", "\ex", "\eS", "\e7", "\e="}) {
    sequences.push_back(s);
  }
  const std::string letters = "ACEHLMPQRSacehlmpqrs";
  std::mt19937 random(20261231);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    std::string typed;
    for (int i = 0; i < 30; ++i) {
      if (random() % 3 == 0) {
        char letter = letters[random() % letters.size()];
        bytes += letter;
        typed += letter;
      } else {
        bytes += sequences[random() % sequences.size()];
      }
    }
    KeyDecoder decoder;
    std::string got;
    auto take = [&](int64_t now) {
      while (std::optional<Key> key = decoder.Next(now)) {
        if (!key->IsExtended() && !key->pasted()) {
          got += static_cast<char>(key->first());
        }
      }
    };
    int64_t now = 0;
    for (size_t at = 0; at < bytes.size();) {
      size_t length = 1 + random() % 6;
      decoder.Feed(std::string_view(bytes).substr(at, length), now);
      at += length;
      now += random() % KeyDecoder::kEscapeDelayMs;
      take(now);
    }
    decoder.Finish();
    take(now);
    ASSERT_EQ(got, typed) << Shown(bytes);
  }
}

TEST(KeyTest, UpperCaseChangesOnlyLetters) {
  EXPECT_EQ(C('q').UpperCase(), C('Q'));
  EXPECT_EQ(C('Q').UpperCase(), C('Q'));
  EXPECT_EQ(C('{').UpperCase(), C('{'));
  EXPECT_EQ(N(0x82).UpperCase(), N(0x82));
  EXPECT_EQ(X(scan::kUp).UpperCase(), X(scan::kUp));
  EXPECT_EQ(Key().UpperCase(), Key());
  EXPECT_EQ(X(scan::kUp).text(), std::string_view("\0H", 2));
}

}  // namespace
}  // namespace quillbox
