// Owns the one codec between text and code page 437: UTF-8 read and
// written, the glyph every byte shows as and back, and the forms a character
// without a byte is written in (ICU does the Unicode work).
#ifndef QUILLBOX_PLATFORM_TEXT_CP437_H_
#define QUILLBOX_PLATFORM_TEXT_CP437_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

// The Unicode code point of the glyph of `byte`; 0 shows as a blank (U+0020),
// 1 to 31 and 127 as their pictures (U+263A and so on).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte whose glyph is `code_point`, if any. ASCII maps to itself.
std::optional<uint8_t> UnicodeToCp437(char32_t code_point);

// Appends `code_point` to `out` as UTF-8.
void AppendUtf8(char32_t code_point, std::string& out);

// The length of the UTF-8 sequence that `lead` begins; 0 for a byte that
// begins none.
int Utf8Length(uint8_t lead);

// Decodes the character at `i`, moving past it; nullopt, leaving `i`, for
// bytes that are not UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i);

// The card byte for a character typed at the keyboard: its own byte, or its
// closest plain form where that is one character with a byte (ø as o).
std::optional<uint8_t> TypedCharacterByte(char32_t code_point);

// `text` (valid UTF-8) in Unicode's composed form, NFC.
std::string ComposedForm(std::string_view text);

// `text` (valid UTF-8) as a person would write it in Latin letters: any
// script transliterated, then brought to plain ASCII where it can be
// (王伟 as "wang wei", Ł as L, ’ as '). Not for use from two threads at once.
std::string PlainLatinForm(std::string_view text);

// The bytes that `byte` is compared as when finding text, one or more:
// Unicode's full case folding, with capitals for every letter the code page
// has in both cases and accents taken off (é, É and E are all E; ß is SS).
std::string_view SearchFold(uint8_t byte);

// `text` with Unicode's full case folding (ß as ss, ﬁ as fi, ς as σ), so
// that a text finds what its folded form finds; as it is where it is not
// UTF-8.
std::string FoldedCase(std::string_view text);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TEXT_CP437_H_
