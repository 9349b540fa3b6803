// The Unicode forms behind the codec, from ICU: composing, plain Latin
// forms, and the search fold built from them.
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "text/cp437.h"

namespace quillbox {
namespace {

const icu::Normalizer2& Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("no Unicode data (ICU)");
  return *nfc;
}

// Built on first use: it takes ICU tens of milliseconds, which a run that
// meets only the code page's own characters never pays.
icu::Transliterator& PlainLatin() {
  static const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Marks left without a letter to sit on (q̃ has no composed form) go:
    // a card shows the letter.
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance(
            "Any-Latin; Latin-ASCII; [:Nonspacing Mark:] Remove",
            UTRANS_FORWARD, status));
    if (U_FAILURE(status) || made == nullptr) {
      throw std::runtime_error("no transliteration data (ICU)");
    }
    return made;
  }();
  return *transliterator;
}

std::string Utf8Of(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string ComposedForm(std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out,
                                        static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  Nfc().normalizeUTF8(0, icu::StringPiece(text.data(), text.size()), sink,
                      nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string PlainLatinForm(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  PlainLatin().transliterate(unicode);
  return Utf8Of(unicode);
}

std::optional<uint8_t> TypedCharacterByte(char32_t code_point) {
  if (std::optional<uint8_t> byte = UnicodeToCp437(code_point)) return byte;
  std::string text;
  AppendUtf8(code_point, text);
  const std::string plain = PlainLatinForm(ComposedForm(text));
  size_t i = 0;
  std::optional<char32_t> only =
      plain.empty() ? std::nullopt : DecodeUtf8(plain, i);
  // A plain form is text: never a control key.
  if (!only || i != plain.size() || *only < 0x20 || *only == 0x7F) {
    return std::nullopt;
  }
  return UnicodeToCp437(*only);
}

namespace {

// The glyph as find compares it: Unicode's full case folding (ß as ss), the
// accents taken off, and each letter in the capital the code page has, else
// as it folds; nothing where a letter of it has no byte.
std::string FoldedBytes(char32_t glyph) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString folded(static_cast<UChar32>(glyph));
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  icu::UnicodeString decomposed;
  nfd->normalize(folded, decomposed, status);
  if (U_FAILURE(status)) return {};
  std::string bytes;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    std::optional<uint8_t> byte = UnicodeToCp437(u_toupper(c));
    if (!byte) byte = UnicodeToCp437(static_cast<char32_t>(c));
    if (!byte) return {};
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

}  // namespace

std::string_view SearchFold(uint8_t byte) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> folds;
    for (int b = 0; b < 256; ++b) {
      const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(b));
      // Only letters: the pictures and signs of the code page stay apart.
      if (b >= 0x20 && b != 0x7F && u_isalpha(glyph)) {
        folds[b] = FoldedBytes(glyph);
      }
      if (folds[b].empty()) folds[b] = std::string(1, static_cast<char>(b));
    }
    return folds;
  }();
  return table[byte];
}

std::string FoldedCase(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!DecodeUtf8(text, i)) return std::string(text);
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  return Utf8Of(unicode);
}

}  // namespace quillbox
