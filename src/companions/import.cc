// quillbox import: the cards of a CSV, JSON or vCard file, checked whole and
// then appended to the card file in one replacement.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companions/command_line.h"
#include "files/errors.h"
#include "files/paths.h"
#include "files/plain_file.h"
#include "files/record_copy.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "formats/card_text.h"
#include "formats/vcard_cards.h"
#include "store/card_lock.h"
#include "store/card_store.h"
#include "terminal/message_width.h"
#include "terminal/signals.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

// The input, whose first bytes are read ahead to see what it holds.
class FileSource : public TextSource {
 public:
  explicit FileSource(InputFile& file) : file_(file), start_(64, '\0') {
    start_.resize(file_.Read(start_));
  }
  // Every reader takes its bytes from here, a chunk at a time, so that a
  // stop is seen within one chunk even in a line that never ends.
  size_t Read(std::span<char> out) override {
    StopIfSignalled();
    if (at_ == start_.size()) return file_.Read(out);
    const size_t n = std::min(out.size(), start_.size() - at_);
    std::copy_n(start_.data() + at_, n, out.data());
    at_ += n;
    return n;
  }

  // Contacts begin so, after a byte-order mark and blank lines.
  bool HoldsVcard() const {
    std::string_view start = start_;
    if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    while (!start.empty() && (start[0] == '\r' || start[0] == '\n' ||
                              start[0] == ' ' || start[0] == '\t')) {
      start.remove_prefix(1);
    }
    constexpr std::string_view kBegin = "BEGIN:VCARD";
    return start.size() >= kBegin.size() &&
           SameIgnoringCase(start.substr(0, kBegin.size()), kBegin);
  }

 private:
  InputFile& file_;
  std::string start_;
  size_t at_ = 0;
};

std::string Counted(int64_t count, std::string_view one,
                    std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "in card 4", "in cards 4, 9 and 12", "in cards 1, 2, ... 10 and 5 more".
std::string InCards(const ChangedCards& changed, int64_t first_number) {
  std::string text = changed.cards == 1 ? "in card " : "in cards ";
  const size_t named = changed.first.size();
  for (size_t k = 0; k < named; ++k) {
    if (k > 0)
      text += k + 1 == named && changed.cards == static_cast<int64_t>(named)
                  ? " and "
                  : ", ";
    text += std::to_string(changed.first[k] + first_number - 1);
  }
  if (changed.cards > static_cast<int64_t>(named)) {
    text += " and " +
            std::to_string(changed.cards - static_cast<int64_t>(named)) +
            " more";
  }
  return text;
}

// The new card file, built as the pack builds one: the old cards and then
// the imported ones in a work file beside it, renamed over it only once
// every card has been read and checked.
class ImportedCards {
 public:
  ImportedCards() {
    // Opening creates a missing card file; one that is made here and never
    // filled goes again.
    created_ =
        !ResolveSystemPath(kCardFilePath, Operation::kOpenRecordFile).exists;
    files_.OpenRecordFile(kCardFilePath, kCardFile, kRecordLength);
    entry_ = files_.Entry(kCardFile);
  }
  ~ImportedCards() {
    work_.reset();
    if (!created_ || replaced_) return;
    try {
      files_.CloseAllFiles();
      files_.DeleteEntry(entry_.directory, entry_.name);
    } catch (const FatalError&) {
      // The failure that brought us here is the one reported.
    }
  }

  // Copies the old cards (none for a replacement) into the work file, for
  // the imported ones to follow.
  void Begin(bool replace) {
    const CopySource source = CardsToCopy(files_);
    length_ = source.entry.size;
    replace_ = replace;
    // A short last record is copied NUL-filled: the new cards follow it as
    // an added card would.
    records_ = replace ? 0 : (length_ + kRecordLength - 1) / kRecordLength;
    work_.emplace(files_, kCardFile, source.entry, kWorkFile, kRecordLength,
                  kImportWorkPath);
    CopyRecords(files_, kCardFile, kWorkFile, kRecordLength, records_);
    batch_.resize(kChunkRecords * kRecordLength);
  }

  // Reads every card of one input, after those of the inputs before it.
  // Once any input has had a problem, the cards are only counted.
  void Add(CardReader& reader) {
    while (reader.Next(std::span<char, kRecordLength>(
        batch_.data() + filled_ * kRecordLength, kRecordLength))) {
      if (++records_ > kMostCards) {
        Fail(Operation::kImportCards, ErrorCode::kBadRecordNumber, 0, {},
             "the cards would be " + std::string(kPastTheLargest));
      }
      ++added_;
      if (problems_ > 0 || reader.problem_count() > 0) filled_ = 0;
      if (++filled_ == kChunkRecords) {
        StopIfSignalled();
        files_.AppendRecords(kWorkFile, batch_);
        filled_ = 0;
      }
    }
    problems_ += reader.problem_count();
  }

  // Puts the cards in place; false, leaving the card file as it was, where
  // any input had a problem.
  bool Finish() {
    if (problems_ > 0) return false;
    files_.AppendRecords(
        kWorkFile, std::span<char>(batch_.data(), filled_ * kRecordLength));
    total_ = records_;
    // Nothing to add: the card file stays as it was, and the work file goes.
    if (added_ == 0 && (!replace_ || length_ == 0)) return true;
    StopIfSignalled();
    try {
      work_->ReplaceOriginal();
    } catch (const FatalError& error) {
      if (!work_->replaced()) throw;
      // Retried, the import would add its cards twice.
      replaced_ = true;
      Fail(Operation::kImportCards, error.code(), 0, {},
           "the cards were imported, but the directory could not be synced: " +
               std::string(std::strerror(error.system_error())));
    }
    replaced_ = true;
    return true;
  }

  // The number the next card read will have in the card file.
  int64_t next_number() const { return records_ + 1; }
  bool replaced() const { return replaced_; }
  int64_t added() const { return added_; }
  int64_t total() const { return total_; }

 private:
  RecordFiles files_;
  std::optional<WorkFile> work_;  // goes before the files it writes
  FileEntry entry_;
  bool created_ = false;
  bool replaced_ = false;
  bool replace_ = false;
  int64_t length_ = 0;
  int64_t records_ = 0;
  std::vector<char> batch_;
  size_t filled_ = 0;
  int64_t problems_ = 0;
  int64_t added_ = 0;
  int64_t total_ = 0;
};

char ParseDelimiter(std::string_view name) {
  if (name == "," || name == "comma") return ',';
  if (name == ";" || name == "semicolon") return ';';
  if (name == "\\t" || name == "\t" || name == "tab") return '\t';
  if (name.size() == 1 && name[0] != '"' && name[0] != '\n' &&
      name[0] != '\r') {
    return name[0];
  }
  throw UsageError{"--delimiter '" + std::string(name) +
                   "': one character, or comma, semicolon or tab"};
}

// What the command line asks of the import.
struct ImportChoice {
  ImportOptions options;
  std::optional<TextFormat> format;
  bool quiet = false;
  bool replace = false;
};

std::optional<ColumnMap> ColumnsOf(const Arguments& args) {
  std::optional<std::string_view> columns = args.Value("--columns");
  if (!columns) return std::nullopt;
  try {
    return ParseColumnMap(*columns);
  } catch (const CardTextError& error) {
    throw UsageError{"--columns: " + std::string(error.what())};
  }
}

ImportChoice ChooseImport(const Arguments& args) {
  ImportChoice choice;
  if (std::optional<std::string_view> format = args.Value("--format")) {
    choice.format = ParseFormat(*format);
  }
  choice.options.columns = ColumnsOf(args);
  if (std::optional<std::string_view> delimiter = args.Value("--delimiter")) {
    choice.options.delimiter = ParseDelimiter(*delimiter);
  }
  if (std::optional<std::string_view> encoding = args.Value("--encoding")) {
    choice.options.encoding = std::string(*encoding);
  }
  choice.options.truncate = args.Has("--truncate");
  choice.options.lossy = args.Has("--lossy");
  choice.replace = args.Has("--replace");
  choice.quiet = args.Has("--quiet");
  choice.options.message_width = MessageWidth();
  return choice;
}

// One input: a file named, a contact of a directory named, or standard
// input ("-").
struct InputName {
  std::string path;
  bool from_file() const { return path != "-"; }
  std::string shown() const { return from_file() ? path : "standard input"; }
};

// The inputs in the order named, a directory as its .vcf files (a vdir
// keeps one contact a file); standard input where none is named.
std::vector<InputName> InputsOf(const std::vector<std::string_view>& operands) {
  if (operands.empty()) return {InputName{"-"}};
  std::vector<InputName> inputs;
  bool standard_input = false;
  for (std::string_view operand : operands) {
    const std::string path(operand);
    if (path == "-") {
      if (standard_input) throw UsageError{"standard input named twice"};
      standard_input = true;
    } else if (std::optional<std::vector<std::string>> files =
                   FilesInDirectory(path, ".vcf")) {
      if (files->empty()) {
        Complain("quillbox: import: " + path + ": no .vcf file in it");
      }
      for (std::string& file : *files) inputs.push_back({std::move(file)});
      continue;
    }
    inputs.push_back({path});
  }
  return inputs;
}

// The options of one input, in its format: the one named, else the one the
// file's name ends in, else contacts where they begin so, else CSV.
ImportOptions OptionsFor(const ImportChoice& choice, const InputName& name,
                         const FileSource& source) {
  std::optional<TextFormat> format = choice.format;
  if (!format && name.from_file()) format = FormatOfName(name.path);
  if (!format && source.HoldsVcard()) format = TextFormat::kVcard;
  ImportOptions options = choice.options;
  options.format = format.value_or(TextFormat::kCsv);
  if (options.format == TextFormat::kVcard && options.columns) {
    try {
      CheckVcardColumns(*options.columns);
    } catch (const CardTextError& error) {
      throw UsageError{"--columns: " + std::string(error.what())};
    }
  }
  return options;
}

CardReader OpenReader(FileSource& source, const ImportOptions& options) {
  try {
    return CardReader(source, options);
  } catch (const CardTextError& error) {
    throw UsageError{"--encoding: " + std::string(error.what())};
  }
}

// One input opened, its first bytes read to know its format.
class OpenInput {
 public:
  OpenInput(const ImportChoice& choice, const InputName& name)
      : file_(name.from_file() ? InputFile::Open(name.path)
                               : InputFile::StandardInput()),
        source_(file_),
        options_(OptionsFor(choice, name, source_)),
        reader_(OpenReader(source_, options_)) {}
  CardReader& reader() { return reader_; }
  const ImportOptions& options() const { return options_; }

 private:
  InputFile file_;
  FileSource source_;
  ImportOptions options_;
  CardReader reader_;
};

// The cards a rule changed in one input, counted among those of the card
// file, whose first card is number `first_number`.
void AddChanged(const ChangedCards& input, int64_t first_number,
                ChangedCards& all) {
  all.changes += input.changes;
  all.cards += input.cards;
  for (int64_t card : input.first) {
    if (all.first.size() < ChangedCards::kNamed) {
      all.first.push_back(card + first_number - 1);
    }
  }
}

// What the inputs said, gathered as each is read: the first problems and
// notes in full, each after its input's name, and how many in all.
class ImportOutcome {
 public:
  void Add(const CardReader& reader, const ImportOptions& options,
           const std::string& name, int64_t first_number) {
    ++inputs_;
    last_name_ = name;
    if (reader.problem_count() > 0) {
      if (inputs_with_problems_++ == 0) first_with_problems_ = name;
      problem_count_ += reader.problem_count();
      for (const std::string& problem : reader.problems()) {
        if (problems_.size() < kShown)
          problems_.push_back(name + ": " + problem);
      }
    }
    const CardReport& report = reader.report();
    AddChanged(report.cut, first_number, cut_);
    AddChanged(report.replaced, first_number, replaced_);
    // The default contact map cuts without being asked.
    asked_to_cut_ |=
        report.cut.changes > 0 &&
        !(options.format == TextFormat::kVcard && !options.columns);
    left_out_count_ += report.left_out_count;
    for (const std::string& left_out : report.left_out) {
      if (left_out_.size() < kShown)
        left_out_.push_back(name + ": " + left_out);
    }
  }

  // Every problem, and then the failure that ends the run.
  [[noreturn]] void Refuse() const {
    for (const std::string& problem : problems_) {
      Complain("quillbox: import: " + problem);
    }
    const bool one = inputs_with_problems_ == 1;
    const std::string in = one ? first_with_problems_ + ": " : "";
    const int64_t more =
        problem_count_ - static_cast<int64_t>(problems_.size());
    if (more > 0) {
      Complain("quillbox: import: " + in + "and " +
               Counted(more, "more problem", "more problems"));
    }
    Fail(Operation::kImportCards, ErrorCode::kIllegalFunctionCall, 0, {},
         Counted(problem_count_, "problem", "problems") + " in " +
             (one ? first_with_problems_
                  : std::to_string(inputs_with_problems_) + " of " +
                        std::to_string(inputs_) + " inputs") +
             "; nothing was imported");
  }

  // What was cut or written plainly, and how many cards came in.
  void Report(const ImportedCards& imported) const {
    if (cut_.changes > 0) {
      Complain(
          "quillbox: import: " + Counted(cut_.changes, "field", "fields") +
          (asked_to_cut_ ? " cut to fit (--truncate), " : " cut to fit, ") +
          InCards(cut_, 1));
    }
    for (const std::string& left_out : left_out_) {
      Complain("quillbox: import: " + left_out);
    }
    const int64_t unshown =
        left_out_count_ - static_cast<int64_t>(left_out_.size());
    if (unshown > 0) {
      Complain("quillbox: import: " + (inputs_ == 1 ? last_name_ + ": " : "") +
               "and " + Counted(unshown, "more field", "more fields") +
               " that left parts out");
    }
    if (replaced_.changes > 0) {
      Complain("quillbox: import: " +
               Counted(replaced_.changes, "character", "characters") +
               " written in a plain form or left out (--lossy), " +
               InCards(replaced_, 1));
    }
    Complain("quillbox: " + Counted(imported.added(), "card", "cards") +
             " imported (the card file now holds " +
             std::to_string(imported.total()) + ")");
  }

 private:
  static constexpr size_t kShown = 20;
  int64_t inputs_ = 0;
  std::vector<std::string> problems_;
  int64_t problem_count_ = 0;
  int64_t inputs_with_problems_ = 0;
  std::string first_with_problems_;
  std::string last_name_;
  ChangedCards cut_;
  ChangedCards replaced_;
  bool asked_to_cut_ = false;
  std::vector<std::string> left_out_;
  int64_t left_out_count_ = 0;
};

}  // namespace

int Import(Arguments& args) {
  StopOnEndSignals();
  const ImportChoice choice = ChooseImport(args);
  const std::vector<InputName> inputs = InputsOf(args.operands());
  // The first input is open, and its start read, before the lock is taken,
  // as for one alone: typed input may take its time.
  std::optional<OpenInput> input;
  if (!inputs.empty()) input.emplace(choice, inputs.front());
  // Held from before the card file is opened until it has been replaced.
  CardLock lock = CardLock::Acquire();
  ImportedCards imported;
  imported.Begin(choice.replace);
  ImportOutcome outcome;
  for (size_t k = 0; k < inputs.size(); ++k) {
    if (k > 0) input.emplace(choice, inputs[k]);
    const int64_t first_number = imported.next_number();
    imported.Add(input->reader());
    outcome.Add(input->reader(), input->options(), inputs[k].shown(),
                first_number);
  }
  input.reset();
  if (!imported.Finish()) outcome.Refuse();
  if (!choice.quiet) outcome.Report(imported);
  if (EndSignalReceived() && imported.replaced()) {
    // Too late to leave the card file as it was: say what it holds.
    Complain("quillbox: import: stopped by " + std::string(EndSignalName()) +
             " after the cards were imported; they are in the card file");
    return 1;
  }
  lock.WarnIfUnlocked("quillbox: import: ");
  return 0;
}

}  // namespace quillbox
