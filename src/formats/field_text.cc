// One field of outside text onto a card, fast where it is plain ASCII.
#include "formats/field_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "text/cp437.h"

namespace quillbox {
namespace {

constexpr char32_t kNulGlyph = 0x2400;

bool IsControl(char32_t c) { return c < 0x20 || c == 0x7F; }
// The white space that a lossy field keeps as one space.
bool IsBreak(char32_t c) { return c == '\n' || c == '\r' || c == '\t'; }
bool IsGreek(char32_t c) { return c >= 0x370 && c <= 0x3FF; }
bool IsCombiningMark(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

std::optional<uint8_t> ByteOf(char32_t c) {
  if (c == kNulGlyph) return 0;
  if (IsControl(c)) return std::nullopt;
  return UnicodeToCp437(c);
}

std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (int k = digits - 1; k >= 0; --k, value >>= 4) {
    text[k] = kDigits[value & 0xF];
  }
  return text;
}

std::string CodeOf(char32_t c) {
  return "(U+" + Hex(c, c > 0xFFFF ? 6 : 4) + ")";
}

std::string Plural(size_t count, std::string_view one) {
  return std::to_string(count) + " " + std::string(one) +
         (count == 1 ? "" : "s");
}

bool PlainAscii(char c) { return static_cast<uint8_t>(c - 0x20) < 0x5F; }

bool AllPlainAscii(std::string_view text) {
  bool plain = true;
  for (char c : text) plain &= static_cast<uint8_t>(c - 0x20) < 0x5F;
  return plain;
}

// Bytes into the field, remembering whether any fell past its end.
class FieldOut {
 public:
  explicit FieldOut(std::span<char> out) : out_(out) {}
  void Put(uint8_t byte) {
    if (length_ < out_.size()) {
      out_[length_++] = static_cast<char>(byte);
    } else {
      over_ = true;
    }
  }
  size_t length() const { return length_; }
  bool over() const { return over_; }

 private:
  std::span<char> out_;
  size_t length_ = 0;
  bool over_ = false;
};

bool Decode(std::string_view text, std::u32string& chars,
            std::string& problem) {
  chars.clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    std::optional<char32_t> c = DecodeUtf8(text, i);
    if (!c) {
      problem = "byte 0x" + Hex(static_cast<unsigned char>(text[at]), 2) +
                " is not UTF-8 (for a file in another encoding, name it: "
                "--encoding windows-1252, for one)";
      return false;
    }
    chars += *c;
  }
  return true;
}

std::string Utf8Of(std::u32string_view chars) {
  std::string text;
  for (char32_t c : chars) AppendUtf8(c, text);
  return text;
}

// The card bytes of a plain form: "?" for what is still without one, and
// for a run that left nothing but marks.
std::string PlainBytes(std::string_view plain, bool only_marks) {
  std::string bytes;
  size_t i = 0;
  while (i < plain.size()) {
    std::optional<char32_t> c = DecodeUtf8(plain, i);
    if (!c) break;
    std::optional<uint8_t> byte = ByteOf(*c);
    bytes += static_cast<char>(byte ? *byte : '?');
  }
  return bytes.empty() && !only_marks ? "?" : bytes;
}

// The text without a last character that a reader's cut at kMostFieldText
// may have split.
std::string_view WithoutSplitCharacter(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && text.size() - start < 3 &&
         (static_cast<uint8_t>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start > 0 &&
      static_cast<size_t>(Utf8Length(static_cast<uint8_t>(text[start - 1]))) >
          text.size() - start + 1) {
    return text.substr(0, start - 1);
  }
  return text;
}

void TooLong(size_t width, FieldTextRules rules, FieldText& result) {
  if (rules.truncate) {
    result.cut = true;
  } else {
    result.problem =
        "longer than " + Plural(width, "character") + " (--truncate cuts it)";
  }
}

bool WithoutByte(char32_t c) { return !IsControl(c) && !ByteOf(c); }

// Whether every character of `text` is UTF-8 with a byte of its own, as in
// most text: those bytes are then all there is to put.
bool EveryCharacterHasAByte(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (PlainAscii(text[i])) {
      ++i;
      continue;
    }
    const std::optional<char32_t> c = DecodeUtf8(text, i);
    if (!c || !ByteOf(*c)) return false;
  }
  return true;
}

// The characters of `text`, composed where one has no byte (composing costs
// ICU, and only such a character can need it).
bool DecodeComposed(std::string_view text, std::u32string& chars,
                    std::string& problem) {
  if (!Decode(text, chars, problem)) return false;
  if (std::any_of(chars.begin(), chars.end(), WithoutByte)) {
    Decode(ComposedForm(text), chars, problem);
  }
  return true;
}

// The characters to write in a plain form: those without a byte, and the
// Greek letters of a word that has any, so that the word goes into Latin
// whole rather than with the few Greek letters the code page has.
std::vector<bool> NeedsPlainForm(const std::u32string& chars) {
  const size_t n = chars.size();
  std::vector<bool> plain(n);
  for (size_t i = 0; i < n; ++i) plain[i] = WithoutByte(chars[i]);
  // One sweep each way carries it along a word of any length.
  const auto join = [&](size_t i, size_t beside) {
    if (!plain[i] && IsGreek(chars[i]) && plain[beside] &&
        IsGreek(chars[beside])) {
      plain[i] = true;
    }
  };
  for (size_t i = 1; i < n; ++i) join(i, i - 1);
  for (size_t i = n; i-- > 1;) join(i - 1, i);
  return plain;
}

// The control characters from `i`: a problem without --lossy; with it, a
// run of line breaks and tabs as one space and any other left out.
bool PutControls(const std::u32string& chars, size_t& i, FieldTextRules rules,
                 FieldOut& field, FieldText& result) {
  const char32_t c = chars[i];
  if (!rules.lossy) {
    result.problem = NameCharacter(c) +
                     " would act on the card screen (--lossy writes " +
                     (IsBreak(c) ? "a space" : "nothing") + ")";
    return false;
  }
  size_t j = i + 1;
  if (IsBreak(c)) {
    while (j < chars.size() && IsBreak(chars[j])) ++j;
    field.Put(' ');
  }
  result.replaced += static_cast<int64_t>(j - i);
  i = j;
  return true;
}

// The run of characters from `i` that needs a plain form: written so with
// --lossy, a problem that shows that form without it.
bool PutPlainRun(const std::u32string& chars, const std::vector<bool>& plain,
                 size_t& i, FieldTextRules rules, FieldOut& field,
                 FieldText& result) {
  size_t j = i;
  while (j < chars.size() && plain[j]) ++j;
  const std::u32string_view run = std::u32string_view(chars).substr(i, j - i);
  const std::string bytes =
      PlainBytes(PlainLatinForm(Utf8Of(run)),
                 std::all_of(run.begin(), run.end(), IsCombiningMark));
  if (!rules.lossy) {
    std::string shown;
    for (char b : bytes) {
      AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(b)), shown);
    }
    const char32_t first = *std::find_if(run.begin(), run.end(), WithoutByte);
    result.problem = NameCharacter(first) +
                     " has no code page 437 byte (--lossy writes \"" + shown +
                     "\")";
    return false;
  }
  result.replaced += static_cast<int64_t>(j - i);
  result.unwritten += std::count(bytes.begin(), bytes.end(), '?');
  for (char b : bytes) field.Put(static_cast<uint8_t>(b));
  i = j;
  return true;
}

}  // namespace

std::string NameCharacter(char32_t c) {
  switch (c) {
    case '\n':
      return "a line break " + CodeOf(c);
    case '\r':
      return "a carriage return " + CodeOf(c);
    case '\t':
      return "a tab " + CodeOf(c);
    case '\f':
      return "a form feed " + CodeOf(c);
    case 0:
      return "a NUL " + CodeOf(c);
  }
  if (IsControl(c) || (c >= 0x80 && c < 0xA0)) {
    return "a control character " + CodeOf(c);
  }
  std::string name = "\"";
  AppendUtf8(c, name);
  return name + "\" " + CodeOf(c);
}

FieldText EncodeFieldText(std::string_view text, std::span<char> out,
                          FieldTextRules rules, bool overlong) {
  FieldText result;
  if (overlong) text = WithoutSplitCharacter(text);
  if (AllPlainAscii(text)) {
    result.length = std::min(text.size(), out.size());
    std::memcpy(out.data(), text.data(), result.length);
    if (overlong || text.size() > out.size())
      TooLong(out.size(), rules, result);
    return result;
  }
  if (EveryCharacterHasAByte(text)) {
    FieldOut field(out);
    for (size_t i = 0; i < text.size() && !field.over();) {
      field.Put(PlainAscii(text[i]) ? static_cast<uint8_t>(text[i++])
                                    : *ByteOf(*DecodeUtf8(text, i)));
    }
    result.length = field.length();
    if (overlong || field.over()) TooLong(out.size(), rules, result);
    return result;
  }
  std::u32string chars;
  if (!DecodeComposed(text, chars, result.problem)) return result;
  const std::vector<bool> plain = NeedsPlainForm(chars);
  FieldOut field(out);
  size_t i = 0;
  while (i < chars.size() && !field.over()) {
    if (IsControl(chars[i])) {
      if (!PutControls(chars, i, rules, field, result)) return result;
    } else if (!plain[i]) {
      field.Put(*ByteOf(chars[i++]));
    } else if (!PutPlainRun(chars, plain, i, rules, field, result)) {
      return result;
    }
  }
  result.length = field.length();
  if (overlong || field.over()) TooLong(out.size(), rules, result);
  return result;
}

}  // namespace quillbox
