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
    if (!created_ || replaced_) return;
    try {
      files_.CloseAllFiles();
      files_.DeleteEntry(entry_.directory, entry_.name);
    } catch (const FatalError&) {
      // The failure that brought us here is the one reported.
    }
  }

  // Reads every card; false, leaving the card file as it was, where the
  // reader found any problem.
  bool Run(CardReader& reader, bool replace) {
    const CopySource source = CardsToCopy(files_);
    const int64_t length = source.entry.size;
    // A short last record is copied NUL-filled: the new cards follow it as
    // an added card would.
    const int64_t old_records =
        replace ? 0 : (length + kRecordLength - 1) / kRecordLength;
    first_number_ = old_records + 1;
    WorkFile work(files_, kCardFile, source.entry, kWorkFile, kRecordLength,
                  kImportWorkPath);
    CopyRecords(files_, kCardFile, kWorkFile, kRecordLength, old_records);
    std::vector<char> batch(kChunkRecords * kRecordLength);

    int64_t records = old_records;
    size_t filled = 0;
    while (reader.Next(std::span<char, kRecordLength>(
        batch.data() + filled * kRecordLength, kRecordLength))) {
      if (++records > RecordFiles::kOffsetLimit / kRecordLength) {
        Fail(Operation::kImportCards, ErrorCode::kBadRecordNumber, 0, {},
             "more cards than a card file can hold (4 GiB)");
      }
      ++added_;
      // Once a problem is found, the cards are only counted.
      if (reader.problem_count() > 0) filled = 0;
      if (++filled == kChunkRecords) {
        StopIfSignalled();
        files_.AppendRecords(kWorkFile, batch);
        filled = 0;
      }
    }
    if (reader.problem_count() > 0) return false;
    files_.AppendRecords(kWorkFile,
                         std::span<char>(batch.data(), filled * kRecordLength));
    total_ = records;
    // Nothing to add: the card file stays as it was, and the work file goes.
    if (added_ == 0 && (!replace || length == 0)) return true;
    StopIfSignalled();
    try {
      work.ReplaceOriginal();
    } catch (const FatalError& error) {
      if (!work.replaced()) throw;
      // Retried, the import would add its cards twice.
      replaced_ = true;
      Fail(Operation::kImportCards, error.code(), 0, {},
           "the cards were imported, but the directory could not be synced: " +
               std::string(std::strerror(error.system_error())));
    }
    replaced_ = true;
    return true;
  }

  bool replaced() const { return replaced_; }
  int64_t added() const { return added_; }
  int64_t total() const { return total_; }
  int64_t first_number() const { return first_number_; }

 private:
  RecordFiles files_;
  FileEntry entry_;
  bool created_ = false;
  bool replaced_ = false;
  int64_t added_ = 0;
  int64_t total_ = 0;
  int64_t first_number_ = 1;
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
  std::string path = "-";  // standard input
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
  if (!args.operands().empty()) choice.path = args.operands().front();
  return choice;
}

// The reader of the input in its format: the one named, else the one the
// file's name ends in, else contacts where they begin so, else CSV.
CardReader OpenReader(ImportChoice& choice, FileSource& source,
                      bool from_file) {
  if (!choice.format && from_file) choice.format = FormatOfName(choice.path);
  if (!choice.format && source.HoldsVcard()) {
    choice.format = TextFormat::kVcard;
  }
  ImportOptions& options = choice.options;
  options.format = choice.format.value_or(TextFormat::kCsv);
  if (options.format == TextFormat::kVcard && options.columns) {
    try {
      CheckVcardColumns(*options.columns);
    } catch (const CardTextError& error) {
      throw UsageError{"--columns: " + std::string(error.what())};
    }
  }
  try {
    return CardReader(source, options);
  } catch (const CardTextError& error) {
    throw UsageError{"--encoding: " + std::string(error.what())};
  }
}

// Every problem the reader found, and then the failure that ends the run.
[[noreturn]] void RefuseImport(const CardReader& reader,
                               const std::string& source_name) {
  for (const std::string& problem : reader.problems()) {
    Complain("quillbox: import: " + source_name + ": " + problem);
  }
  const int64_t more =
      reader.problem_count() - static_cast<int64_t>(reader.problems().size());
  if (more > 0) {
    Complain("quillbox: import: " + source_name + ": and " +
             Counted(more, "more problem", "more problems"));
  }
  Fail(Operation::kImportCards, ErrorCode::kIllegalFunctionCall, 0, {},
       Counted(reader.problem_count(), "problem", "problems") + " in " +
           source_name + "; nothing was imported");
}

// What was cut or written plainly, and how many cards came in.
void ReportImport(const CardReport& report, const ImportedCards& imported,
                  const ImportChoice& choice, const std::string& source_name) {
  const int64_t first = imported.first_number();
  if (report.cut.changes > 0) {
    Complain(
        "quillbox: import: " + Counted(report.cut.changes, "field", "fields") +
        // The default contact map cuts without being asked.
        (choice.options.format == TextFormat::kVcard && !choice.options.columns
             ? " cut to fit, "
             : " cut to fit (--truncate), ") +
        InCards(report.cut, first));
  }
  for (const std::string& left_out : report.left_out) {
    Complain("quillbox: import: " + source_name + ": " + left_out);
  }
  const int64_t unshown =
      report.left_out_count - static_cast<int64_t>(report.left_out.size());
  if (unshown > 0) {
    Complain("quillbox: import: " + source_name + ": and " +
             Counted(unshown, "more field", "more fields") +
             " that left parts out");
  }
  if (report.replaced.changes > 0) {
    Complain("quillbox: import: " +
             Counted(report.replaced.changes, "character", "characters") +
             " written in a plain form or left out (--lossy), " +
             InCards(report.replaced, first));
  }
  Complain("quillbox: " + Counted(imported.added(), "card", "cards") +
           " imported (the card file now holds " +
           std::to_string(imported.total()) + ")");
}

}  // namespace

int Import(Arguments& args) {
  StopOnEndSignals();
  ImportChoice choice = ChooseImport(args);
  const bool from_file = choice.path != "-";
  const std::string source_name = from_file ? choice.path : "standard input";
  InputFile input =
      from_file ? InputFile::Open(source_name) : InputFile::StandardInput();
  FileSource source(input);
  CardReader reader = OpenReader(choice, source, from_file);
  // Held from before the card file is opened until it has been replaced.
  CardLock lock = CardLock::Acquire();
  ImportedCards imported;
  if (!imported.Run(reader, choice.replace)) RefuseImport(reader, source_name);
  if (!choice.quiet) {
    ReportImport(reader.report(), imported, choice, source_name);
  }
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
