// CSV as RFC 4180 has it, with LF line ends read as CRLF, in any of the
// delimiters spreadsheets write. A quote inside a field that does not start
// with one is text, as other readers of CSV take it. Only the columns that fill
// a card field are kept, each only as far as it can matter.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text_parts.h"
#include "formats/column_names.h"

namespace quillbox {
namespace {

// A header longer than this is shown only so far.
constexpr size_t kHeaderNamesShown = 1000;
constexpr size_t kUnknownNamed = 3;

// The commonest of comma, semicolon and tab outside quotes in the first
// line (as far as the first chunk holds it); comma where they tie.
char GuessDelimiter(std::string_view ahead) {
  static constexpr std::array<char, 3> kCandidates = {',', ';', '\t'};
  std::array<size_t, 3> counts{};
  bool quoted = false;
  for (char c : ahead) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    for (size_t k = 0; k < kCandidates.size(); ++k) {
      counts[k] += c == kCandidates[k];
    }
  }
  size_t best = 0;
  for (size_t k = 1; k < kCandidates.size(); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return kCandidates[best];
}

std::string DelimiterName(char delimiter) {
  switch (delimiter) {
    case ',':
      return "comma";
    case ';':
      return "semicolon";
    case '\t':
      return "tab";
  }
  return "\"" + std::string(1, delimiter) + "\"";
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string Count(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

class CsvReader : public FormatReader {
 public:
  CsvReader(TextInput& input, const CardAssembler& cards, Problems& problems,
            std::optional<char> delimiter, int message_width)
      : input_(input),
        problems_(problems),
        message_width_(message_width),
        header_cards_(&cards) {
    delimiter_ =
        delimiter ? *delimiter : GuessDelimiter(input_.AheadToLineEnd());
    ReadHeader(cards);
  }

  bool Next(CardAssembler& cards) override {
    cards_ = &cards;
    if (!ReadRecord()) return false;
    if (columns_ != header_size_) {
      problems_.AddAt(record_line_, Count(columns_, "field", "fields") +
                                        " where the header has " +
                                        std::to_string(header_size_));
    }
    return true;
  }

 private:
  struct Target {
    size_t column;
    int field;
    int part;
  };

  void ReadHeader(const CardAssembler& cards) {
    header_ = true;
    if (!ReadRecord()) FailAt(1, "no header line");
    header_ = false;
    header_size_ = columns_;
    std::stable_sort(
        targets_.begin(), targets_.end(),
        [](const Target& a, const Target& b) { return a.column < b.column; });
    bool bad = !header_problems_.empty();
    bool shown = false;
    // The header as read goes with the first problem only: it is long.
    const auto add = [&](const std::string& problem,
                         const std::string& after = "") {
      problems_.AddAt(1, (shown ? problem : problem + HeaderShown()) + after);
      shown = true;
    };
    for (const std::string& problem : header_problems_) add(problem);
    problems_.AddUnshown(header_problems_unshown_);
    if (!unknown_.empty()) {
      add(UnknownColumns(), ToReadTheLikeliest(header_names_, "columns"));
      bad = true;
    }
    for (int field = 0; field < kColumnCount; ++field) {
      for (size_t part = 0; part < cards.Sources(field).size(); ++part) {
        const bool found =
            std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) {
              return t.field == field && t.part == static_cast<int>(part);
            });
        if (found || !cards.mapped()) continue;
        const std::string_view name =
            cards.Label(field, static_cast<int>(part));
        const std::string near = DidYouMean(name, header_names_);
        add("no column " + Quoted(name) + " in the header (for " +
            std::string(kCardColumns[field].name) + ")" +
            (near.empty() ? "" : "; " + near));
        bad = true;
      }
    }
    // The rows mean nothing without their columns.
    if (bad) throw CardTextError("");
  }

  // What the header was read as, for a problem with its columns.
  std::string HeaderShown() const {
    return "; the header, split at each " + DelimiterName(delimiter_) +
           " (--delimiter chooses), has " +
           Count(header_size_, "column", "columns") + ":" +
           NumberedNames(header_names_, header_size_, message_width_);
  }

  // Every column that names no card field, as one problem.
  std::string UnknownColumns() const {
    std::vector<std::string> named;
    for (const Unknown& unknown : unknown_) {
      named.push_back(std::to_string(unknown.column + 1) + " " +
                      Quoted(unknown.name));
    }
    return NoCardField("column", "columns", named, unknown_count_);
  }

  void HeaderName(const CardAssembler& cards, size_t column,
                  const std::string& name) {
    if (header_names_.size() < kHeaderNamesShown) header_names_.push_back(name);
    const std::string key = ColumnKey(name);
    bool matched = false;
    for (int field = 0; field < kColumnCount; ++field) {
      const std::vector<std::string>& sources = cards.Sources(field);
      for (size_t part = 0; part < sources.size(); ++part) {
        if (sources[part] != key) continue;
        matched = true;
        const bool twice =
            std::any_of(targets_.begin(), targets_.end(), [&](const Target& t) {
              return t.field == field && t.part == static_cast<int>(part);
            });
        if (twice) {
          HeaderProblem("column " + Quoted(name) + " appears twice");
        } else {
          targets_.push_back({column, field, static_cast<int>(part)});
        }
      }
    }
    // A column without a name, as spreadsheets leave after the last,
    // can fill nothing.
    if (!matched && !cards.mapped() && !key.empty()) {
      if (unknown_.size() < kUnknownNamed) unknown_.push_back({column, name});
      ++unknown_count_;
    }
  }

  void HeaderProblem(std::string problem) {
    if (header_problems_.size() < Problems::kShown) {
      header_problems_.push_back(std::move(problem));
    } else {
      ++header_problems_unshown_;
    }
  }

  // Where the text of the column at `column` goes; nothing for a column
  // that fills no field.
  BoundedText* Into(int64_t line) {
    if (header_) {
      scratch_.Clear();
      return &scratch_;
    }
    while (cursor_ < targets_.size() && targets_[cursor_].column < columns_) {
      ++cursor_;
    }
    if (cursor_ == targets_.size() || targets_[cursor_].column != columns_) {
      return nullptr;
    }
    const Target& target = targets_[cursor_];
    return &cards_->Part(target.field, target.part, line);
  }

  // After a column's text: a column that fills two fields fills the
  // second from the first.
  void EndColumn(BoundedText* text, int64_t line) {
    if (header_) {
      HeaderName(*header_cards_, columns_, scratch_.text);
      return;
    }
    if (text == nullptr) return;
    for (size_t k = cursor_ + 1;
         k < targets_.size() && targets_[k].column == columns_; ++k) {
      cards_->Part(targets_[k].field, targets_[k].part, line) = *text;
    }
  }

  static void Keep(BoundedText* text, int c) {
    if (text != nullptr) text->Add(static_cast<char>(c));
  }

  // The columns of the next record; false at the end. Blank lines hold no
  // record.
  bool ReadRecord() {
    for (;;) {
      record_line_ = input_.line();
      columns_ = 0;
      cursor_ = 0;
      if (input_.Peek() < 0) return false;
      bool only_blank = true;
      for (;;) {
        const int64_t line = input_.line();
        BoundedText* text = Into(line);
        int c = input_.Get();
        if (c == '"') {
          only_blank = false;
          ReadQuoted(text, line);
          c = input_.Get();
          if (c >= 0 && c != delimiter_ && c != '\n' &&
              !(c == '\r' && input_.Peek() == '\n')) {
            problems_.AddAt(input_.line(),
                            "text after the closing quote of a field");
          }
        }
        while (c >= 0 && c != delimiter_ && c != '\n' &&
               !(c == '\r' && input_.Peek() == '\n')) {
          only_blank = false;
          Keep(text, c);
          // The rest of a plain run at once.
          const std::string_view run = input_.TakeUntil(delimiter_, '\r');
          if (text != nullptr) text->Add(run);
          c = input_.Get();
        }
        EndColumn(text, line);
        ++columns_;
        if (c == delimiter_) {
          only_blank = false;
          continue;
        }
        if (c == '\r') input_.Get();
        break;
      }
      if (!only_blank) return true;
    }
  }

  void ReadQuoted(BoundedText* text, int64_t start) {
    for (;;) {
      int c = input_.Get();
      if (c < 0) FailAt(start, "a quoted field has no closing quote");
      if (c == '"') {
        if (input_.Peek() != '"') return;
        input_.Get();
      }
      Keep(text, c);
      const std::string_view run = input_.TakeUntil('"', '"');
      if (text != nullptr) text->Add(run);
    }
  }

  struct Unknown {
    size_t column;
    std::string name;
  };

  TextInput& input_;
  Problems& problems_;
  const int message_width_;
  char delimiter_ = ',';
  CardAssembler* cards_ = nullptr;
  const CardAssembler* header_cards_ = nullptr;

  bool header_ = false;
  size_t header_size_ = 0;
  std::vector<std::string> header_names_;  // for messages
  std::vector<Unknown> unknown_;           // the first few, named
  size_t unknown_count_ = 0;
  std::vector<std::string> header_problems_;
  int64_t header_problems_unshown_ = 0;
  std::vector<Target> targets_;  // by column
  BoundedText scratch_;

  int64_t record_line_ = 1;
  size_t columns_ = 0;
  size_t cursor_ = 0;
};

}  // namespace

std::unique_ptr<FormatReader> MakeCsvReader(TextInput& input,
                                            const CardAssembler& cards,
                                            Problems& problems,
                                            std::optional<char> delimiter,
                                            int message_width) {
  return std::make_unique<CsvReader>(input, cards, problems, delimiter,
                                     message_width);
}

}  // namespace quillbox
