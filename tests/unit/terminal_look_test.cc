// How the console's cells show on terminals of 16, 8 and no colours, and on
// terminals that cannot show the glyphs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "terminal/console.h"
#include "terminal/glyph_stand_ins.h"
#include "terminal/locale_glyphs.h"
#include "terminal/terminal_colours.h"
#include "terminal/terminal_modes.h"

namespace quillbox {
namespace {

// The two numberings swap the bits for red and blue and leave green (2) and bright (8) alone, so
// PC 3, blue and green, becomes 6, and PC 9, bright blue, becomes 12.
TEST(TerminalColoursTest, PcColoursSwapRedAndBlue) {
  // PC 1 blue is terminal 4, 4 red is 1, 6 brown is 3, 14 yellow is 11.
  const int expected[16] = {0, 4,  2,  6,  1, 5,  3,  7,
                            8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(TerminalColour(pc), expected[pc]);
}

TEST(TerminalColoursTest, EachModeShowsTheCell) {
  struct Case {
    Cell cell;
    ColourMode mode;
    Rendition rendition;
  };
  // A foreground is a colour from 0 to 15 plus 16 for blinking: 28 is 12 and blink, and 12 becomes
  // terminal 9. With eight colours the bright bit turns into bold, so 14 is bold 3. With none,
  // both colours are -1, a bright foreground is bold, and a background other than 0 shows as
  // reverse.
  const Case cases[] = {
      {{'a', 14, 4}, ColourMode::kSixteen, {11, 1, false, false, false}},
      {{'a', 28, 1}, ColourMode::kSixteen, {9, 4, false, true, false}},
      {{'a', 14, 4}, ColourMode::kEight, {3, 1, true, false, false}},
      {{'a', 7, 0}, ColourMode::kEight, {7, 0, false, false, false}},
      {{'a', 14, 4}, ColourMode::kNone, {-1, -1, true, false, true}},
      {{'a', 0, 7}, ColourMode::kNone, {-1, -1, false, false, true}},
      {{'a', 23, 0}, ColourMode::kNone, {-1, -1, false, true, false}},
      {{'a', 7, 0}, ColourMode::kNone, {-1, -1, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell.foreground) + " on " +
                 std::to_string(c.cell.background) + ", mode " +
                 std::to_string(static_cast<int>(c.mode)));
    Rendition r = RenditionOf(c.cell, c.mode);
    EXPECT_EQ(r.foreground, c.rendition.foreground);
    EXPECT_EQ(r.background, c.rendition.background);
    EXPECT_EQ(r.bold, c.rendition.bold);
    EXPECT_EQ(r.blink, c.rendition.blink);
    EXPECT_EQ(r.reverse, c.rendition.reverse);
  }
}

TEST(TerminalColoursTest,
     EveryColourPairIsSetUpOnceAndWhiteOnBlackIsTheDefault) {
  for (ColourMode mode : {ColourMode::kSixteen, ColourMode::kEight}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Sixteen foregrounds on eight backgrounds make 128 pairs. Eight on eight make 64, but white
    // on black is pair 0, the terminal's own default, which leaves 63 to set up.
    int limit = mode == ColourMode::kSixteen ? 128 : 63;
    std::set<int> pairs;
    ForEachPair(mode, [&](const PairColours& p) {
      EXPECT_TRUE(pairs.insert(p.pair).second) << p.pair;
      EXPECT_GE(p.pair, 1);
      EXPECT_LE(p.pair, limit);
      // PairOf must give back the number under which the colours were set up, or cells would be
      // drawn in the colours of another pair.
      Rendition r{p.foreground, p.background};
      EXPECT_EQ(PairOf(r, mode), p.pair);
    });
    // The numbers are distinct and lie from 1 to limit, so this count proves that none is skipped.
    EXPECT_EQ(pairs.size(), static_cast<size_t>(limit));
    // Every cell's colours have a pair that was set up, or pair 0.
    for (int fg = 0; fg < 32; ++fg) {
      // Foregrounds run to 31 to take in the blink bit, which must not lead to a pair outside the
      // set.
      for (int bg = 0; bg < 8; ++bg) {
        Cell cell{'a', static_cast<uint8_t>(fg), static_cast<uint8_t>(bg)};
        int pair = PairOf(RenditionOf(cell, mode), mode);
        EXPECT_TRUE(pairs.count(pair) == 1 || pair == 0) << fg << " " << bg;
      }
    }
  }
  EXPECT_EQ(PairOf(RenditionOf(Cell{'a', 7, 0}, ColourMode::kEight),
                   ColourMode::kEight),
            0);
}

TEST(GlyphStandInsTest, LineDrawingForBoxesAndSymbols) {
  const std::pair<uint8_t, char> cases[] = {
      {0xDA, 'l'}, {0xBF, 'k'}, {0xC0, 'm'}, {0xD9, 'j'}, {0xC4, 'q'},
      {0xB3, 'x'}, {0xC3, 't'}, {0xB4, 'u'}, {0xC2, 'w'}, {0xC1, 'v'},
      {0xC5, 'n'}, {0xC9, 'l'}, {0xBB, 'k'}, {0xC8, 'm'}, {0xBC, 'j'},
      {0xCD, 'q'}, {0xBA, 'x'}, {0xCC, 't'}, {0xB9, 'u'}, {0xCB, 'w'},
      {0xCA, 'v'}, {0xCE, 'n'}, {0xD5, 'l'}, {0xB8, 'k'}, {0xD4, 'm'},
      {0xBE, 'j'}, {0xB0, 'a'}, {0xB2, 'a'}, {0xDB, '0'}, {0x04, '`'},
      {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','}, {0x9C, '}'},
      {0xE3, '{'}, {0xF1, 'g'}, {0xF2, 'z'}, {0xF3, 'y'}, {0xF8, 'f'},
      {0xF9, '~'}, {'A', 0},    {0x82, 0},   {0xDC, 0},
  };
  for (const auto& [byte, expected] : cases) {
    EXPECT_EQ(LineDrawingStandIn(byte), expected) << static_cast<int>(byte);
  }
}

TEST(GlyphStandInsTest, AsciiLookAlikes) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = AsciiStandIn(static_cast<uint8_t>(byte));
    // Every byte needs a printable result, since a control character sent in place of a glyph
    // could upset the screen.
    EXPECT_TRUE(c >= ' ' && c <= '~') << byte;
    if (byte >= ' ' && byte <= '~') {
      EXPECT_EQ(c, byte);
    }
  }
  const std::pair<uint8_t, char> cases[] = {
      {0x00, ' '}, {0x82, 'e'}, {0x80, 'C'}, {0x9C, 'L'}, {0xE1, 'B'},
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xDB, '#'}, {0xFF, ' '},
  };
  for (const auto& [byte, expected] : cases) {
    EXPECT_EQ(AsciiStandIn(byte), expected) << static_cast<int>(byte);
  }
}

// kitty, by its name or by its answer, turns the wheel into arrow keys and
// does not know Escape on Meta; only an answer brings its keys.
TEST(TerminalModesTest, EachTerminalIsAskedWhatItKnows) {
  struct Case {
    const char* term;
    bool answered;
    bool kitty_keys, escape_for_meta, wheel_sends_arrows;
  };
  // Without an answer the name decides, and of these names only plain xterm is asked for Escape on
  // Meta. An answer outweighs the name: xterm-256color and screen then get the same modes.
  const Case cases[] = {
      {"xterm-256color", false, false, true, false},
      {"xterm-256color", true, true, false, true},
      {"xterm-kitty", false, false, false, true},
      {"tmux-256color", false, false, false, false},
      {"screen", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.answered ? ", answered" : ""));
    TerminalModes modes = ModesFor(c.term, c.answered);
    EXPECT_EQ(modes.kitty_keys, c.kitty_keys);
    EXPECT_EQ(modes.escape_for_meta, c.escape_for_meta);
    EXPECT_EQ(modes.wheel_sends_arrows, c.wheel_sends_arrows);
    // The mouse string for a field is empty exactly where the wheel already arrives as arrow keys.
    EXPECT_EQ(FieldMouse(modes, true).empty(), !c.wheel_sends_arrows);
  }
}

// Outside UTF-8 a glyph is itself where the set has it, and nothing where
// it has not; a set iconv does not know shows ASCII only.
TEST(LocaleGlyphsTest, TheSetsOwnGlyphs) {
  LocaleGlyphs latin1("ISO-8859-1");
  EXPECT_EQ(latin1.Bytes(0x82), "\xe9");  // é
  EXPECT_EQ(latin1.Bytes(0xAB), "\xbd");  // ½
  EXPECT_EQ(latin1.Bytes('A'), "A");
  EXPECT_EQ(latin1.Bytes(0xC4), "");  // ─
  EXPECT_EQ(latin1.Bytes(0x01), "");  // ☺
  EXPECT_EQ(LocaleGlyphs("KOI8-R").Bytes(0xC4), "\x80");
  EXPECT_EQ(LocaleGlyphs("UTF-8").Bytes(0xC4), "\u2500");
  // A set that cannot be opened still has to show plain text, so ASCII passes and other glyphs
  // come out empty.
  LocaleGlyphs unknown("NO-SUCH-SET");
  EXPECT_EQ(unknown.Bytes('A'), "A");
  EXPECT_EQ(unknown.Bytes(0x82), "");
}

}  // namespace
}  // namespace quillbox
