// JSON: one array of objects, or JSON Lines (an object a line), whose
// values are text. Only the values that fill a card field are kept.
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "formats/card_text_parts.h"
#include "formats/column_names.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

// Limits the recursion of SkipValue, and so the stack a file can use. A key's own value is depth
// 0, so 257 arrays can nest, but anything inside the innermost would be depth 257 and fails.
constexpr int kMaxJsonDepth = 256;
// The keys a message can show; past these, new ones are not told apart.
constexpr size_t kMostKeysKept = 1000;
constexpr size_t kUnknownNamed = 3;

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// Each call of Next fills one card straight from the input, holding no tree of the file. What can
// only be judged over all the cards (keys that name no field, mapped keys that no card has) is
// gathered by ReadObject and reported by End.
class JsonReader : public FormatReader {
 public:
  // Reads nothing yet; the form of the file is settled by the first Next. The input, cards and
  // problems are held by reference, so they must outlive the reader.
  JsonReader(TextInput& input, const CardAssembler& cards, Problems& problems,
             bool lines, int message_width)
      : input_(input),
        problems_(problems),
        cards_(cards),
        lines_(lines),
        message_width_(message_width) {}

  // False means the end was reached and End has made its reports, so the caller must stop there:
  // in an array, another call would fail for want of a comma.
  bool Next(CardAssembler& cards) override {
    SkipSpace();
    if (!started_) {
      started_ = true;
      // One object a line, whatever the file was called.
      if (input_.Peek() == '{') lines_ = true;
      if (!lines_) {
        Expect('[', "an array of cards, '[', or one card a line, '{'");
        SkipSpace();
        if (input_.Peek() == ']') {
          input_.Get();
          return End();
        }
        ReadObject(cards);
        return true;
      }
    }
    // Line ends count as any other space here, so an object may span lines or share one. A file
    // with nothing but space simply ends, where the array form would fail for want of its '['.
    if (lines_) {
      if (input_.Peek() < 0) return End();
      ReadObject(cards);
      return true;
    }
    const int c = input_.Get();
    if (c == ']') return End();
    if (c != ',') Fail("expected ',' or ']' after a card");
    // Another card must follow the comma, so "[{...},]" fails in ReadObject at the ']'.
    SkipSpace();
    ReadObject(cards);
    return true;
  }

 private:
  bool End() {
    SkipSpace();
    if (input_.Peek() >= 0) Fail("text after the end of the array");
    if (unknown_count_ > 0) {
      problems_.AddAt(unknown_line_,
                      NoCardField("key", "keys", unknown_, unknown_count_) +
                          KeysShown() + ToReadTheLikeliest(keys_, "keys"));
    }
    bool shown = false;
    for (int field = 0; field < kColumnCount; ++field) {
      for (size_t part = 0; part < cards_.Sources(field).size(); ++part) {
        // Only a map makes a missing key a problem. Bit `part` of key_seen_[field] is set once any
        // card has had that key: parts 0 and 2 seen make 5, and part 1 is then reported.
        if (!cards_.mapped() || key_seen_[field] & (uint64_t{1} << part)) {
          continue;
        }
        const std::string_view name =
            cards_.Label(field, static_cast<int>(part));
        const std::string near = DidYouMean(name, keys_);
        problems_.AddAt(input_.line(),
                        "no card has the key " + Quoted(name) + " (for " +
                            std::string(kCardColumns[field].name) + ")" +
                            (near.empty() ? "" : "; " + near) +
                            (shown ? "" : KeysShown()));
        shown = true;
      }
    }
    return false;
  }

  // Every key the cards have, for a problem with the keys.
  std::string KeysShown() const {
    return "; the cards have " + std::to_string(keys_.size()) +
           (keys_.size() == 1 ? " key:" : " keys:") +
           NumberedNames(keys_, keys_.size(), message_width_);
  }

  // Notes a key for the messages; false where it was seen before.
  bool NoteKey(const std::string& key) {
    // `key` is the ColumnKey form, so spellings that share it count as one key. Once the set is
    // full, even a new key returns false, which also stops unknown_count_ from growing.
    if (key_set_.size() >= kMostKeysKept || !key_set_.insert(key).second) {
      return false;
    }
    // Takes the spelling from key_, which must therefore still hold the key whose form was passed
    // in.
    keys_.push_back(key_.text);
    return true;
  }

  void SkipSpace() {
    for (;;) {
      const int c = input_.Peek();
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
      input_.Get();
    }
  }

  // Callers count on this never returning: ReadHex4, for one, would otherwise go on to add a digit
  // of -1.
  [[noreturn]] void Fail(const std::string& problem) const {
    FailAt(input_.line(), "not valid JSON: " + problem);
  }

  void Expect(char wanted, const char* what) {
    if (input_.Get() != wanted) Fail(std::string("expected ") + what);
  }

  // Reads one object into `cards`. Each key is compared with the sources of every field, as one
  // key may fill several; its value can be read from the input only once, so the first part takes
  // it and the others copy that. "{}" is a card that fills nothing.
  void ReadObject(CardAssembler& cards) {
    Expect('{', "a card, '{'");
    SkipSpace();
    if (input_.Peek() == '}') {
      input_.Get();
      return;
    }
    for (;;) {
      const int64_t line = input_.line();
      Expect('"', "a key in quotes");
      key_.Clear();
      ReadString(&key_);
      SkipSpace();
      Expect(':', "':' after a key");
      SkipSpace();
      const std::string key = ColumnKey(key_.text);
      bool matched = false;
      BoundedText* first = nullptr;
      for (int field = 0; field < kColumnCount; ++field) {
        const std::vector<std::string>& sources = cards.Sources(field);
        for (size_t part = 0; part < sources.size(); ++part) {
          if (sources[part] != key) continue;
          matched = true;
          const int p = static_cast<int>(part);
          // A second value for a part already filled in this card is reported and the first one
          // stays.
          if (cards.Filled(field, p)) {
            problems_.AddAt(line,
                            "key " + Quoted(key_.text) + " appears twice");
            continue;
          }
          // Noted before the value is read, so a key whose value is null or not text still counts
          // as present.
          key_seen_[field] |= uint64_t{1} << (part & 63);
          BoundedText& text = cards.Part(field, p, line);
          if (first != nullptr) {
            text = *first;
          } else {
            // Set before the value is read, so that later parts copy rather than read again. The
            // pointer must stay good across the further calls of Part.
            first = &text;
            if (!ReadScalar(&text)) {
              // ReadScalar took nothing when it returned false, so SkipValue starts on the same
              // character. A well-formed true, false, array or object is only a problem with this
              // field, and reading goes on; anything else ends it.
              if (!SkipValue(0)) Fail("expected a value");
              problems_.AddAt(line, "field " +
                                        std::string(kCardColumns[field].name) +
                                        ": the value of " + Quoted(key_.text) +
                                        " is not text");
            }
          }
        }
      }
      const bool first_time = NoteKey(key);
      if (!matched) {
        // Every key that names no field is one problem at the end.
        if (!cards.mapped() && first_time && !key.empty()) {
          if (unknown_count_++ == 0) unknown_line_ = line;
          if (unknown_.size() < kUnknownNamed) {
            unknown_.push_back(Quoted(key_.text));
          }
        }
        if (!SkipValue(0)) Fail("expected a value");
      } else if (first == nullptr && !SkipValue(0)) {
        // Reached when every part the key matches was already filled: the value still has to be
        // passed over to get to the next ',' or '}'.
        Fail("expected a value");
      }
      SkipSpace();
      const int c = input_.Get();
      if (c == '}') return;
      if (c != ',') Fail("expected ',' or '}' in a card");
      SkipSpace();
    }
  }

  // A string, a number (kept as written: a phone number or a postcode is
  // text to a card) or null (nothing) into `out`; false, reading nothing,
  // for any other value.
  bool ReadScalar(BoundedText* out) {
    const int c = input_.Peek();
    if (c == '"') {
      input_.Get();
      ReadString(out);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      ReadNumber(out);
    } else if (c == 'n') {
      // Leaves `out` as it was. A word that starts with n but is not null fails here rather than
      // returning false.
      ExpectWord("null");
    } else {
      return false;
    }
    return true;
  }

  static void Keep(BoundedText* out, char c) {
    if (out != nullptr) out->Add(c);
  }

  // After the opening quote; escapes decoded, the rest left as it came.
  void ReadString(BoundedText* out) {
    for (;;) {
      int c = input_.Get();
      // Must come before the test for control characters, since the negative end of input is below
      // 0x20 too.
      if (c < 0) Fail("a string has no closing quote");
      if (c == '"') return;
      if (c < 0x20) Fail("a control character inside a string");
      if (c != '\\') {
        Keep(out, static_cast<char>(c));
        continue;
      }
      c = input_.Get();
      switch (c) {
        case '"':
        case '\\':
        case '/':
          Keep(out, static_cast<char>(c));
          break;
        case 'b':
          Keep(out, '\b');
          break;
        case 'f':
          Keep(out, '\f');
          break;
        case 'n':
          Keep(out, '\n');
          break;
        case 'r':
          Keep(out, '\r');
          break;
        case 't':
          Keep(out, '\t');
          break;
        case 'u': {
          std::string utf8;
          AppendUtf8(ReadEscapedCodePoint(), utf8);
          for (char b : utf8) Keep(out, b);
          break;
        }
        default:
          Fail("an unknown escape in a string");
      }
    }
  }

  // Builds the value from the highest digit down: "00e9" goes 0, 0, 14, then 14 * 16 + 9 = 233.
  // Surrogates are left to ReadEscapedCodePoint to judge.
  char32_t ReadHex4() {
    char32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const int c = input_.Get();
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) Fail("\\u without four hex digits");
      value = value * 16 + digit;
    }
    return value;
  }

  char32_t ReadEscapedCodePoint() {
    const char32_t c = ReadHex4();
    if (c >= 0xDC00 && c <= 0xDFFF) Fail("a lone surrogate in a string");
    if (c < 0xD800 || c > 0xDBFF) return c;
    if (input_.Get() != '\\' || input_.Get() != 'u') {
      Fail("a lone surrogate in a string");
    }
    const char32_t low = ReadHex4();
    if (low < 0xDC00 || low > 0xDFFF) Fail("a lone surrogate in a string");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }

  void ReadDigits(BoundedText* out) {
    // At least one digit is required, which is what refuses "-", "1." and "1e".
    if (!(input_.Peek() >= '0' && input_.Peek() <= '9'))
      Fail("a broken number");
    while (input_.Peek() >= '0' && input_.Peek() <= '9') {
      Keep(out, static_cast<char>(input_.Get()));
    }
  }

  void ReadNumber(BoundedText* out) {
    if (input_.Peek() == '-') Keep(out, static_cast<char>(input_.Get()));
    // A leading zero stands alone, as JSON has it: "007" is read as "0", and the caller then fails
    // on the next 0, where it wants a separator.
    if (input_.Peek() == '0') {
      Keep(out, static_cast<char>(input_.Get()));
    } else {
      ReadDigits(out);
    }
    if (input_.Peek() == '.') {
      Keep(out, static_cast<char>(input_.Get()));
      ReadDigits(out);
    }
    if (input_.Peek() == 'e' || input_.Peek() == 'E') {
      Keep(out, static_cast<char>(input_.Get()));
      if (input_.Peek() == '+' || input_.Peek() == '-') {
        Keep(out, static_cast<char>(input_.Get()));
      }
      ReadDigits(out);
    }
  }

  void ExpectWord(std::string_view word) {
    // What follows the word is not looked at; in "nullx" the x fails at the caller's check for a
    // separator.
    for (char c : word) {
      if (input_.Get() != c) Fail("an unknown word");
    }
  }

  // Any value, kept nowhere; false, reading nothing, where none starts.
  bool SkipValue(int depth) {
    if (depth > kMaxJsonDepth) Fail("nested too deeply");
    // Text that is dropped goes through the same checks as text that is kept, so a bad escape or
    // number fails under an unused key as well.
    if (ReadScalar(nullptr)) return true;
    const int c = input_.Peek();
    if (c == 't') {
      ExpectWord("true");
    } else if (c == 'f') {
      ExpectWord("false");
    } else if (c == '[' || c == '{') {
      // Arrays and objects share the loop below; `close` tells which this is, and only an object
      // has a key before each value.
      const char close = c == '[' ? ']' : '}';
      input_.Get();
      SkipSpace();
      if (input_.Peek() == close) {
        input_.Get();
        return true;
      }
      for (;;) {
        if (close == '}') {
          Expect('"', "a key in quotes");
          // Inner keys are kept nowhere, so key_ still holds the card's own key when ReadObject
          // names it after the value.
          ReadString(nullptr);
          SkipSpace();
          Expect(':', "':' after a key");
          SkipSpace();
        }
        // No value starts at a closing bracket, so "[1,]" fails here.
        if (!SkipValue(depth + 1)) Fail("expected a value");
        SkipSpace();
        const int next = input_.Get();
        if (next == close) return true;
        if (next != ',') Fail("expected ',' or a closing bracket");
        SkipSpace();
      }
    } else {
      return false;
    }
    return true;
  }

  TextInput& input_;
  Problems& problems_;
  // Used by End for the sources and labels; the cards being filled are those passed to Next.
  const CardAssembler& cards_;
  bool lines_;
  const int message_width_;
  bool started_ = false;
  std::vector<std::string> keys_;  // as first written, for messages
  std::unordered_set<std::string> key_set_;
  std::vector<std::string> unknown_;  // the first few, quoted
  size_t unknown_count_ = 0;
  int64_t unknown_line_ = 1;
  // A bit for each part of a field, gathered over all the cards and not cleared between them.
  std::array<uint64_t, kColumnCount> key_seen_{};
  BoundedText key_;
};

}  // namespace

std::unique_ptr<FormatReader> MakeJsonReader(TextInput& input,
                                             const CardAssembler& cards,
                                             Problems& problems, bool lines,
                                             int message_width) {
  return std::make_unique<JsonReader>(input, cards, problems, lines,
                                      message_width);
}

}  // namespace quillbox
