// Cards as text: what every form shares, the column map and the input in
// its encoding.
#include "formats/card_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "files/read_buffer.h"
#include "formats/card_text_parts.h"
#include "formats/field_text.h"
#include "text/cp437.h"
#include "text/recoder.h"

namespace quillbox {
namespace {

// Carries cards between records and text. For reading, CardReader chains a Utf8Source, which
// recodes the input, to a TextInput, which buffers it, and on to a format reader that fills a
// CardAssembler; Next runs one card through that chain and turns a CardTextError into a noted
// problem. For writing, CardWriter frames the cards, and the Put functions write glyphs from a
// shared table into space the caller has set aside. ParseColumnMap builds the map that tells the
// assembler which input columns fill a field.
constexpr char32_t kNulGlyph = 0x2400;
// Relies on the mark being the last entry of kCardColumns.
constexpr int kMarkColumn = kColumnCount - 1;
constexpr size_t kInputChunk = size_t{64} << 10;

// Three bytes are enough, because each code page 437 character and U+2400 lies below U+10000.
struct Utf8Glyph {
  uint8_t size;
  char bytes[3];
};

// Built on the first call and shared afterwards. Byte 0 gets a visible glyph, which TextToBytes
// can turn back into the byte.
const std::array<Utf8Glyph, 256>& Glyphs() {
  static const std::array<Utf8Glyph, 256> table = [] {
    std::array<Utf8Glyph, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
      std::string utf8;
      AppendUtf8(b == 0 ? kNulGlyph : Cp437ToUnicode(static_cast<uint8_t>(b)),
                 utf8);
      glyphs[b].size = static_cast<uint8_t>(utf8.size());
      std::memcpy(glyphs[b].bytes, utf8.data(), utf8.size());
    }
    return glyphs;
  }();
  return table;
}

std::string_view FieldOf(Record record, const CardColumn& column) {
  return std::string_view(record.data() + column.offset, column.width);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The input in UTF-8: as it comes, or through iconv from the encoding named
// or from UTF-16 that its byte-order mark shows.
class Utf8Source : public TextSource {
 public:
  Utf8Source(TextSource& source, const std::optional<std::string>& encoding)
      : source_(source), raw_(kInputChunk) {
    if (encoding) {
      name_ = *encoding;
      recoder_ = Recoder::Open(*encoding);
      if (!recoder_) {
        throw CardTextError("the system knows no encoding \"" + *encoding +
                            "\" (iconv --list shows those it knows)");
      }
    }
    // A named encoding is taken at its word; the byte-order mark is looked for just where none was
    // given.
    sniff_ = !encoding;
  }

  size_t Read(std::span<char> out) override {
    if (sniff_) {
      sniff_ = false;
      // A source may give a single byte at a time, so this reads on until two are held or the
      // input ends.
      while (raw_end_ < 2 && Top()) {
      }
      const std::string_view start(raw_.data(), raw_end_);
      // The mark stays in raw_, so the recoder receives it and can take the byte order from it.
      if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        name_ = "UTF-16";
        recoder_ = Recoder::Open(name_);
      }
    }
    if (!recoder_) {
      // The bytes read to look for a mark are handed out first; after them the source fills `out`
      // directly.
      if (raw_at_ < raw_end_) {
        const size_t n = std::min(out.size(), raw_end_ - raw_at_);
        std::memcpy(out.data(), raw_.data() + raw_at_, n);
        raw_at_ += n;
        return n;
      }
      return source_.Read(out);
    }
    for (;;) {
      const Recoder::Step step = recoder_->Convert(
          std::string_view(raw_.data() + raw_at_, raw_end_ - raw_at_), out);
      raw_at_ += step.used;
      offset_ += static_cast<int64_t>(step.used);
      // Text converted before a bad byte is returned first; the fault then comes up on the
      // following call, with offset_ standing at the bad byte.
      if (step.made > 0) return step.made;
      if (step.invalid) {
        throw CardTextError("the bytes at offset " + std::to_string(offset_) +
                            " are not " + name_);
      }
      // A character split between two reads stays in raw_ and is completed by the next one. If
      // three bytes of UTF-16 are held, two can be used and the third waits.
      const bool got = Refill();
      if (!got && raw_at_ < raw_end_) {
        throw CardTextError("the input ends inside a character of " + name_);
      }
      if (!got) return 0;
    }
  }

 private:
  // Adds what the source gives after what is held; false at its end.
  bool Top() {
    if (ended_) return false;
    const size_t got = source_.Read(
        std::span<char>(raw_.data() + raw_end_, raw_.size() - raw_end_));
    raw_end_ += got;
    ended_ = got == 0;
    return !ended_;
  }
  bool Refill() {
    std::memmove(raw_.data(), raw_.data() + raw_at_, raw_end_ - raw_at_);
    raw_end_ -= raw_at_;
    raw_at_ = 0;
    return Top();
  }

  // Held by reference, so the source has to outlive this object.
  TextSource& source_;
  std::optional<Recoder> recoder_;
  std::string name_;
  bool sniff_ = false;
  ReadBuffer raw_;
  size_t raw_at_ = 0;
  size_t raw_end_ = 0;
  bool ended_ = false;
  int64_t offset_ = 0;
};

}  // namespace

std::string CardFieldNames() {
  std::string names;
  for (const CardColumn& column : kCardColumns) {
    if (!names.empty()) names += ", ";
    names += column.name;
  }
  return names;
}

std::string_view TrimPadding(std::string_view field) {
  if (field.empty()) return field;
  // One kind of padding is cut, chosen by the last byte: "A" and two NULs become "A", but "A", a
  // NUL and a space keep the NUL.
  const char pad = field.back() == '\0' ? '\0' : ' ';
  size_t end = field.size();
  while (end > 0 && field[end - 1] == pad) --end;
  return field.substr(0, end);
}

// Every glyph is copied as three bytes and the end moved by its length,
// which keeps the loop free of branches.
char* PutGlyphs(std::string_view bytes, char* out) {
  const std::array<Utf8Glyph, 256>& glyphs = Glyphs();
  for (char c : bytes) {
    const Utf8Glyph& glyph = glyphs[static_cast<unsigned char>(c)];
    std::memcpy(out, glyph.bytes, 3);
    out += glyph.size;
  }
  return out;
}

// With a quote as `escape` quotes are doubled; with a backslash, quotes and backslashes each get
// one in front. The caller sets aside three bytes per input byte and two for the outer quotes.
char* PutQuotedGlyphs(std::string_view bytes, char escape, char* out) {
  *out++ = '"';
  for (char c : bytes) {
    if (c == '"' || c == escape) {
      *out++ = escape;
      *out++ = c;
    } else {
      out = PutGlyphs(std::string_view(&c, 1), out);
    }
  }
  *out++ = '"';
  return out;
}

char* PutText(std::string_view text, char* out) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

std::string_view ExportedBytes(Record record, int index) {
  std::string_view field = FieldOf(record, kCardColumns[index]);
  // The mark is not trimmed: a space means none and gives an empty text, while a NUL, which
  // trimming would remove, is kept.
  if (index == kMarkColumn) return field == " " ? std::string_view() : field;
  return TrimPadding(field);
}

void AppendGlyphs(std::string_view bytes, std::string& out) {
  const size_t start = out.size();
  // Makes room for the longest case and then shrinks to the real end: "A" and "é" reserve six
  // bytes and keep three.
  out.resize(start + 3 * bytes.size());
  out.resize(PutGlyphs(bytes, out.data() + start) - out.data());
}

void CardWriter::Begin(std::string& out) {
  if (format_ == TextFormat::kCsv) AppendCsvHeader(',', out);
  if (format_ == TextFormat::kJson) out += "[";
}

void CardWriter::Card(Record record, std::string& out) {
  switch (format_) {
    case TextFormat::kCsv:
      AppendCsvCard(record, ',', out);
      break;
    case TextFormat::kJson:
      // The comma goes before each object but the first, so End need not know which card was the
      // last. first_ is not reset, so each JSON array needs its own writer.
      AppendJsonCard(record, first_ ? "\n" : ",\n", out);
      break;
    case TextFormat::kJsonLines:
      AppendJsonCard(record, "", out);
      out += '\n';
      break;
    case TextFormat::kVcard:  // contacts have a writer of their own
      break;
  }
  first_ = false;
}

void CardWriter::End(std::string& out) {
  // Without cards this gives "[", a line end and "]", still a valid empty array.
  if (format_ == TextFormat::kJson) out += "\n]\n";
}

std::string TextToBytes(std::string_view text, bool plain) {
  std::string bytes(text.size(), '\0');
  FieldTextRules rules;
  rules.lossy = plain;
  FieldText field = EncodeFieldText(text, bytes, rules);
  if (!field.problem.empty()) throw CardTextError(field.problem);
  // Characters left unwritten are counted apart from the problem text, so both are checked before
  // any bytes are returned.
  if (field.unwritten > 0) {
    throw CardTextError(
        "holds a character without a code page 437 byte or "
        "a plain form");
  }
  bytes.resize(field.length);
  return bytes;
}

namespace {

std::string_view Trim(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace

// Both sides of a comparison have to pass through this. Just ASCII letters are made small, so "É"
// and "é" stay different names.
std::string ColumnKey(std::string_view name) {
  std::string key(Trim(name));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

namespace {

// The parts of a map, split at commas and pluses outside quotes, each
// unquoted and trimmed; a part's `plus` says that a plus came before it.
struct MapToken {
  std::string text;
  bool plus = false;
  // Tells an empty name in quotes, which is an error, from the nothing between two commas, which
  // is skipped.
  bool quoted = false;
};

// For line2=Phone+"Tel, work" this gives "line2=Phone" and then "Tel, work" with `plus` set. The
// list starts with one token, so there is one to write to from the first character on.
std::vector<MapToken> SplitColumnMap(std::string_view text) {
  std::vector<MapToken> tokens(1);
  std::string raw;
  const auto end_token = [&](bool plus) {
    if (!tokens.back().quoted) tokens.back().text = Trim(raw);
    raw.clear();
    tokens.emplace_back().plus = plus;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taken anew for each character, because end_token adds to the vector and may move its tokens.
    MapToken& token = tokens.back();
    const std::string_view before = Trim(raw);
    // A quote opens a quoted name just at the start of a part or after "="; elsewhere, as in
    // line1=5", it is an ordinary character.
    if (c == '"' && !token.quoted && (before.empty() || before.back() == '=')) {
      std::string name;
      for (++i;; ++i) {
        if (i >= text.size()) {
          throw CardTextError("a quoted column name has no closing quote");
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            name += '"';
            ++i;
            continue;
          }
          break;
        }
        name += text[i];
      }
      // The prefix ("line2=") stays with the name that follows it.
      token.text = std::string(before) + name;
      token.quoted = true;
      // `before` looks into raw, so raw may be cleared only once the text has been built.
      raw.clear();
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      if (i + 1 < text.size() && text[i + 1] != ',' && text[i + 1] != '+') {
        throw CardTextError("text after the closing quote of a column name");
      }
    } else if (c == ',' || c == '+') {
      end_token(c == '+');
    } else if (token.quoted) {
      throw CardTextError("text after the closing quote of a column name");
    } else {
      raw += c;
    }
  }
  if (!tokens.back().quoted) tokens.back().text = Trim(raw);
  return tokens;
}

}  // namespace

ColumnMap ParseColumnMap(std::string_view text) {
  ColumnMap map;
  // Stays set from one token to the next, so that a part after a plus joins the field named last.
  int field = -1;
  for (MapToken& token : SplitColumnMap(text)) {
    // A comma at the end, or two together, separate nothing.
    if (!token.plus && !token.quoted && token.text.empty()) continue;
    if (!token.plus) {
      // FIELD=COLUMN; the field's name is never quoted, so its "=" is the
      // first one.
      const size_t equals = token.text.find('=');
      if (equals == std::string::npos) {
        throw CardTextError(Quoted(token.text) + " is not FIELD=COLUMN");
      }
      const std::string name = ColumnKey(token.text.substr(0, equals));
      auto column =
          std::find_if(kCardColumns.begin(), kCardColumns.end(),
                       [&](const CardColumn& c) { return c.name == name; });
      if (column == kCardColumns.end()) {
        throw CardTextError(Quoted(name) + " is no card field (" +
                            CardFieldNames() + ")");
      }
      field = static_cast<int>(column - kCardColumns.begin());
      // Works as the test for a repeated name because each field named earlier has either received
      // a column or ended the parse with an error.
      if (!map[field].empty()) {
        throw CardTextError(Quoted(name) + " is named twice");
      }
      token.text = std::string(Trim(token.text.substr(equals + 1)));
    }
    if (field < 0) {
      throw CardTextError("\"+" + token.text + "\" joins no FIELD=COLUMN");
    }
    // An empty part after a plus is not skipped above, so "line2=Phone+" ends here.
    if (token.text.empty()) {
      throw CardTextError("a column name is empty (after \"" +
                          std::string(kCardColumns[field].name) + "=\")");
    }
    map[field].push_back(token.text);
  }
  return map;
}

TextInput::TextInput(TextSource& source)
    : source_(source), buffer_(kInputChunk) {}

// Shows what lies ahead without consuming it. The view may run past the line's end, or hold no
// line end if the input stops or the buffer is full, and it holds until the buffer is next moved
// or filled.
std::string_view TextInput::AheadToLineEnd() {
  std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  // Stopping at a full buffer also avoids a read into no space, whose 0 would pass for the end of
  // the input.
  while (!ended_ && end_ < buffer_.size() &&
         std::memchr(buffer_.data(), '\n', end_) == nullptr) {
    const size_t got = source_.Read(
        std::span<char>(buffer_.data() + end_, buffer_.size() - end_));
    end_ += got;
    ended_ = got == 0;
  }
  return std::string_view(buffer_.data(), end_);
}

// Overwrites the buffer, so whatever is still unread in it is lost; call it once pos_ has reached
// end_.
bool TextInput::Fill() {
  if (ended_) return false;
  pos_ = 0;
  end_ = source_.Read(buffer_);
  ended_ = end_ == 0;
  return !ended_;
}

void FailAt(int64_t line, const std::string& problem) {
  throw CardTextError("line " + std::to_string(line) + ": " + problem);
}

// The parts hold references to one another and to options_ and report_, which is why they are made
// in this order and the reader cannot be copied.
CardReader::CardReader(TextSource& source, ImportOptions options)
    : options_(std::move(options)), problems_(std::make_unique<Problems>()) {
  recoded_ = std::make_unique<Utf8Source>(source, options_.encoding);
  input_ = std::make_unique<TextInput>(*recoded_);
  cards_ = std::make_unique<CardAssembler>(options_, *problems_, report_);
}

// Defined here because the header merely declares the types that the pointers own, and deleting
// them needs their full definitions.
CardReader::~CardReader() = default;

bool CardReader::Next(std::span<char, kRecordLength> record) {
  if (ended_) return false;
  try {
    // The format reader is made on the first call, so a fault in a header becomes a noted problem
    // instead of an exception from the constructor. The vCard reader takes the recoded source
    // itself and bypasses input_.
    if (!format_ && options_.format == TextFormat::kVcard) {
      format_ = MakeVcardReader(*recoded_, *cards_, *problems_);
    } else if (!format_) {
      // A UTF-8 byte-order mark says only that the text is UTF-8.
      if (input_->AheadToLineEnd().starts_with("\xEF\xBB\xBF")) {
        // Drops the mark's three bytes, which would otherwise become part of the first thing read.
        for (int k = 0; k < 3; ++k) input_->Get();
      }
      if (options_.format == TextFormat::kCsv) {
        format_ = MakeCsvReader(*input_, *cards_, *problems_,
                                options_.delimiter, options_.message_width);
      } else {
        format_ = MakeJsonReader(*input_, *cards_, *problems_,
                                 options_.format == TextFormat::kJsonLines,
                                 options_.message_width);
      }
    }
    cards_->Begin();
    if (format_->Next(*cards_)) {
      // Problems found here are noted and the card still counts as read, so reading goes on to the
      // next one.
      cards_->Finish(record);
      return true;
    }
  } catch (const CardTextError& error) {
    // An error with an empty message ends the reading without adding a problem.
    if (*error.what() != '\0') problems_->Add(error.what());
  }
  // Reached at the end of the input and after a fault alike; later calls return false without
  // touching the format reader again.
  ended_ = true;
  return false;
}

const std::vector<std::string>& CardReader::problems() const {
  return problems_->shown();
}
int64_t CardReader::problem_count() const { return problems_->count(); }

}  // namespace quillbox
