// Code page 437 glyphs as Unicode and back, and UTF-8.
#include "text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quillbox {
namespace {

// Converts between code page 437 bytes, Unicode code points and UTF-8. This table, indexed by
// byte, is the one source for both directions: Cp437ToUnicode reads it directly, and
// UnicodeToCp437 uses a reverse table built from it on first use, with a few look-alikes added.
// The UTF-8 functions stand apart from the tables and work on any code point.
constexpr std::array<char16_t, 256> kGlyphs = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660',
    u'\u2022', u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A',
    u'\u266B', u'\u263C', u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6',
    u'\u00A7', u'\u25AC', u'\u21A8', u'\u2191', u'\u2193', u'\u2192', u'\u2190',
    u'\u221F', u'\u2194', u'\u25B2', u'\u25BC', u' ',      u'!',      u'"',
    u'#',      u'$',      u'%',      u'&',      u'\'',     u'(',      u')',
    u'*',      u'+',      u',',      u'-',      u'.',      u'/',      u'0',
    u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',
    u'?',      u'@',      u'A',      u'B',      u'C',      u'D',      u'E',
    u'F',      u'G',      u'H',      u'I',      u'J',      u'K',      u'L',
    u'M',      u'N',      u'O',      u'P',      u'Q',      u'R',      u'S',
    u'T',      u'U',      u'V',      u'W',      u'X',      u'Y',      u'Z',
    u'[',      u'\\',     u']',      u'^',      u'_',      u'`',      u'a',
    u'b',      u'c',      u'd',      u'e',      u'f',      u'g',      u'h',
    u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',
    u'w',      u'x',      u'y',      u'z',      u'{',      u'|',      u'}',
    u'~',      u'\u2302', u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4',
    u'\u00E0', u'\u00E5', u'\u00E7', u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF',
    u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5', u'\u00C9', u'\u00E6', u'\u00C6',
    u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9', u'\u00FF', u'\u00D6',
    u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192', u'\u00E1',
    u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB',
    u'\u00BB', u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561',
    u'\u2562', u'\u2556', u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D',
    u'\u255C', u'\u255B', u'\u2510', u'\u2514', u'\u2534', u'\u252C', u'\u251C',
    u'\u2500', u'\u253C', u'\u255E', u'\u255F', u'\u255A', u'\u2554', u'\u2569',
    u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567', u'\u2568', u'\u2564',
    u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B', u'\u256A',
    u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5',
    u'\u03C4', u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6',
    u'\u03B5', u'\u2229', u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320',
    u'\u2321', u'\u00F7', u'\u2248', u'\u00B0', u'\u2219', u'\u00B7', u'\u221A',
    u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// Look-alikes people type for a glyph of the table.
constexpr std::pair<char16_t, uint8_t> kAlternates[] = {
    {u'\u03B2', 0xE1},
    {u'\u03BC', 0xE6},
    {u'\u2126', 0xEA},
    {u'\u2208', 0xEE},
};

// The byte of every code point up to the highest glyph; -1 for none.
const std::vector<int16_t>& BytesOfCodePoints() {
  // Built once, on the first call, and shared from then on.
  static const std::vector<int16_t> table = [] {
    char32_t highest = 0;
    for (char16_t glyph : kGlyphs) highest = std::max<char32_t>(highest, glyph);
    // The highest glyph is U+266B, so the table has 0x266C entries. An alternate added above that
    // would be written past the end.
    std::vector<int16_t> bytes(highest + 1, -1);
    // Control codes map to themselves here, so both code point 1 and U+263A lead to byte 1.
    for (char32_t c = 0; c < 0x80; ++c) bytes[c] = static_cast<int16_t>(c);
    // ASCII keeps its own byte over any glyph drawn the same.
    for (int b = 1; b < 0x20; ++b) bytes[kGlyphs[b]] = static_cast<int16_t>(b);
    bytes[kGlyphs[0x7F]] = 0x7F;
    for (int b = 0x80; b < 0x100; ++b) {
      if (bytes[kGlyphs[b]] < 0x80) bytes[kGlyphs[b]] = static_cast<int16_t>(b);
    }
    for (const auto& [alternate, byte] : kAlternates) bytes[alternate] = byte;
    return bytes;
  }();
  return table;
}

}  // namespace

// Not fully undone by UnicodeToCp437: byte 0 gives a space, which comes back as 0x20.
char32_t Cp437ToUnicode(uint8_t byte) { return kGlyphs[byte]; }

std::optional<uint8_t> UnicodeToCp437(char32_t code_point) {
  const std::vector<int16_t>& bytes = BytesOfCodePoints();
  // The size test must come first, as code points above the highest glyph have no entry.
  if (code_point >= bytes.size() || bytes[code_point] < 0) return std::nullopt;
  return static_cast<uint8_t>(bytes[code_point]);
}

// The length of a sequence from its first byte, or 0 when none can start with it: 0x80 to 0xBF
// only continue one, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would pass
// U+10FFFF.
int Utf8Length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Reads one code point at `i`, which must be inside `text`, and moves `i` past it. On malformed or
// cut-off input it returns nothing and leaves `i` where it was, so a caller that goes on must step
// forward itself.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i) {
  // The lowest code point that needs each length, indexed by length; anything below it is an
  // overlong form.
  static constexpr char32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
  const auto byte = [&](size_t k) {
    return static_cast<unsigned char>(text[k]);
  };
  const int length = Utf8Length(byte(i));
  if (length == 1) return byte(i++);
  if (length == 0 || text.size() - i < static_cast<size_t>(length)) {
    return std::nullopt;
  }
  // The shift leaves the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
  // 4. For E2 82 A7, c starts as 2, becomes 0x82, and ends as 0x20A7.
  char32_t c = byte(i) & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Turns away E0 80 80, which is overlong, ED A0 80, which is the surrogate U+D800, and F4 90 80
  // 80, which is 0x110000.
  if (c < kLowest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return std::nullopt;
  }
  i += length;
  return c;
}

// Does not check its input: a surrogate or a value above U+10FFFF is written as bytes that
// DecodeUtf8 refuses. U+00E9 takes the second branch and gives C3 A9.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace quillbox
