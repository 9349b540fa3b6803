// The commands beside the browser: their arguments, the card file read from
// start to end, and one line on standard error for whatever goes wrong.
#include "commands/companions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/card_search.h"
#include "commands/card_text.h"
#include "commands/work_file.h"
#include "platform/card_lock.h"
#include "platform/errors.h"
#include "platform/plain_file.h"
#include "platform/record_file.h"
#include "store/card_store.h"

namespace quillbox {

// Runs the commands given on the command line: RunCompanion picks one by argv[1], and Guard turns
// whatever it throws into a message and an exit status. Export, Find and Check pass the card file
// through ReadCards in chunks and gather their text in an Output, which Finish must write out at
// the end. Import sends the cards of a CardReader into a work file, which takes the card file's
// place once no problem was found. StartAtCard checks a card number and hands it to the browser.
const char kCompanionHelp[] =
    "\n"
    "Commands (no terminal needed; see quillbox(1)):\n"
    "  quillbox export [--format csv|json] [--output FILE]\n"
    "      every card as CSV (the default) or JSON, in UTF-8\n"
    "  quillbox import [--format csv|json] [--columns MAP] [--truncate]\n"
    "                  [--lossy] [FILE]\n"
    "      appends the cards of FILE (or standard input); MAP names the\n"
    "      columns to read, as in heading=Name,line1=Company,code=Group\n"
    "  quillbox find TEXT...\n"
    "      the cards that hold every TEXT (status 1 when none does)\n"
    "  quillbox check\n"
    "      counts the cards and the marks; status 1 for a broken file\n"
    "  quillbox --card N\n"
    "      the browser, starting at card N\n";

namespace {

constexpr std::string_view kImportWorkPath = "\\Tessary\\Quillbox.imp";
// Sets the size of one read in ReadCards and of one append in ImportedCards::Run; both make their
// buffers this many records long.
constexpr size_t kChunkRecords = 1024;
// 1 MiB: the text gathered in an Output is written once it reaches this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

constexpr char kExportUsage[] =
    "usage: quillbox export [--format csv|json] [--output FILE]";
constexpr char kImportUsage[] =
    "usage: quillbox import [--format csv|json] [--columns MAP] [--truncate] "
    "[--lossy] [FILE]";
constexpr char kFindUsage[] = "usage: quillbox find TEXT...";
constexpr char kCheckUsage[] = "usage: quillbox check";
constexpr char kCardUsage[] = "usage: quillbox --card N";

// Thrown for bad arguments. Guard answers it with the problem, the usage line and status 2,
// whatever the command's own failure status is.
struct UsageError {
  std::string problem;
};

// A failure that is neither the system's nor the input's.
struct CommandError {
  std::string message;
};

// The program's cause line, with the command after the program's name.
std::string FailureLine(std::string_view command, const FatalError& error) {
  constexpr std::string_view kProgram = "quillbox: ";
  std::string line = CauseLine(error);
  // Dropped here because the program's name is put back in front of the command: for find,
  // "quillbox: X" becomes "quillbox: find: X" and does not name the program twice.
  if (line.starts_with(kProgram)) line.erase(0, kProgram.size());
  return std::string(kProgram) + std::string(command) + ": " + line;
}

// Runs one command and turns each kind of failure into its line and status.
template <typename Command>
int Guard(std::string_view command, const char* usage, int failure_status,
          Command&& run) {
  const std::string prefix = "quillbox: " + std::string(command) + ": ";
  try {
    return run();
  } catch (const UsageError& error) {
    Complain(prefix + error.problem);
    Complain(usage);
    return 2;
  } catch (const FatalError& error) {
    Complain(FailureLine(command, error));
  } catch (const CommandError& error) {
    Complain(prefix + error.message);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so this handler has to stand before the general one
    // to be reached.
    Complain(prefix + "out of memory");
  } catch (const std::exception& error) {
    // A CardTextError that the command has not turned into a UsageError ends here, as it derives
    // from std::runtime_error.
    Complain(prefix + error.what());
  }
  // Reached after every handler except the one for UsageError, which has returned 2 by itself.
  return failure_status;
}

// The arguments of one command, options first taken out by name.
class Arguments {
 public:
  // The views point into argv and own nothing, so argv has to outlive this object and the values
  // taken from it.
  explicit Arguments(std::vector<std::string_view> args)
      : args_(std::move(args)) {}

  // True when the next argument is --name (its value following, or after
  // "="); sets `value` for an option that takes one.
  bool Option(std::string_view name, std::string_view* value = nullptr) {
    if (next_ >= args_.size()) return false;
    std::string_view arg = args_[next_];
    // The "=" must follow the name directly: for --format, "--format=csv" gives "csv" and
    // "--format=" gives an empty value, while "--formats=csv" does not match. An option without a
    // value skips this test, so "--lossy=x" is not taken for --lossy.
    if (value != nullptr && arg.size() > name.size() &&
        arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
      *value = arg.substr(name.size() + 1);
      ++next_;
      return true;
    }
    if (arg != name) return false;
    ++next_;
    if (value != nullptr) {
      // next_ already stands behind the name. Whatever comes next is the value, even if it begins
      // with "-": "--output --format" names a file called "--format".
      if (next_ >= args_.size()) {
        throw UsageError{std::string(name) + " needs a value"};
      }
      *value = args_[next_++];
    }
    return true;
  }

  // The next argument when it is no option ("-" alone is none).
  std::optional<std::string_view> Operand() {
    if (done()) return std::nullopt;
    std::string_view arg = args_[next_];
    // An empty argument counts as an operand too; the size test comes first and keeps arg[0] from
    // being read then.
    if (arg.size() > 1 && arg[0] == '-') return std::nullopt;
    ++next_;
    return arg;
  }

  bool done() const { return next_ >= args_.size(); }
  // Takes the next argument whatever it looks like. The caller must have seen done() return false,
  // as the index is not checked.
  std::string_view Take() { return args_[next_++]; }

  // After the options: what is left must not look like one.
  [[noreturn]] void Unexpected() const {
    // Needs an argument left to read; the commands come here only after done() has returned false.
    std::string_view arg = args_[next_];
    if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option '" + std::string(arg) + "'"};
    }
    throw UsageError{"unexpected argument '" + std::string(arg) + "'"};
  }

 private:
  std::vector<std::string_view> args_;
  size_t next_ = 0;
};

TextFormat ParseFormat(std::string_view name) {
  if (name == "csv") return TextFormat::kCsv;
  if (name == "json") return TextFormat::kJson;
  if (name == "jsonl") return TextFormat::kJsonLines;
  throw UsageError{"unknown format '" + std::string(name) +
                   "' (csv, json or jsonl)"};
}

// The format a file's name asks for; CSV for any other name.
TextFormat FormatOfName(const std::optional<std::string>& path) {
  // No path stands for standard input or output: Export and Import have already cleared a "-" when
  // they ask.
  if (!path) return TextFormat::kCsv;
  if (path->ends_with(".json")) return TextFormat::kJson;
  if (path->ends_with(".jsonl")) return TextFormat::kJsonLines;
  return TextFormat::kCsv;
}

// Standard output or a file, written a large piece at a time.
class Output {
 public:
  explicit Output(OutputFile file) : file_(std::move(file)) {
    // Leaves room beyond the limit, because the size is tested only after text has been appended.
    text.reserve(kFlushBytes + kChunkRecords);
  }
  void FlushIfFull() {
    if (text.size() < kFlushBytes) return;
    file_.Write(text);
    text.clear();
  }
  // Must be called once all text is in: FlushIfFull keeps anything under the limit in memory, and
  // Output has no destructor that would write it.
  void Finish() {
    file_.Write(text);
    text.clear();
    file_.Finish();
  }

  std::string text;

 private:
  OutputFile file_;
};

// The card file from start to end on one descriptor, a chunk of whole
// records at a time: chunk(records, number of the first, 0). A short last
// record comes last on its own, filled with NULs as the browser shows it,
// with its stored length in place of the 0.
template <typename Chunk>
void ReadCards(std::optional<InputFile>& file, Chunk&& chunk) {
  // Without a card file the chunk function is not called at all, so the commands see a file of no
  // cards.
  if (!file) return;
  std::vector<char> buffer(kChunkRecords * kRecordLength);
  int64_t first = 1;
  for (;;) {
    const size_t got = file->Read(buffer);
    const size_t whole = got / kRecordLength;
    if (whole > 0) {
      chunk(std::span<const char>(buffer.data(), whole * kRecordLength), first,
            size_t{0});
      first += static_cast<int64_t>(whole);
    }
    // Only a read that fills the buffer leads to another; a shorter one is taken as the end of the
    // file. A file of exactly 1024 records therefore needs a second read, which gets 0 bytes and
    // returns below with no rest.
    if (got == buffer.size()) continue;
    const size_t rest = got % kRecordLength;
    if (rest == 0) return;
    // Moves the rest to the front so that the NULs can fill it up to one record. With no whole
    // record before it, source and target are the same bytes, which memmove allows and memcpy does
    // not.
    std::memmove(buffer.data(), buffer.data() + whole * kRecordLength, rest);
    std::memset(buffer.data() + rest, 0, kRecordLength - rest);
    chunk(std::span<const char>(buffer.data(), kRecordLength), first, rest);
    return;
  }
}

Record RecordAt(std::span<const char> records, size_t index) {
  // A view into the chunk, valid only as long as its buffer holds these records. The index counts
  // from 0 and is not checked.
  return Record(records.data() + index * kRecordLength, kRecordLength);
}

int Export(Arguments args) {
  std::optional<TextFormat> format;
  std::optional<std::string> output;
  std::string_view value;
  while (!args.done()) {
    if (args.Option("--format", &value)) {
      format = ParseFormat(value);
    } else if (args.Option("--output", &value)) {
      output = std::string(value);
      // Also undoes an earlier --output, as the last one given counts. The format then falls back
      // to CSV unless --format names one.
      if (output == "-") output.reset();
    } else {
      args.Unexpected();
    }
  }
  // Decided after the loop, so that --format wins over the file's name wherever it stands among
  // the arguments.
  if (!format) format = FormatOfName(output);

  // Opened before the output, so that a failure here comes before a file to be replaced is
  // touched.
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  Output out(output ? OutputFile::Replacing(*output)
                    : OutputFile::StandardOutput());
  CardWriter writer(*format);
  writer.Begin(out.text);
  int64_t short_number = 0;
  size_t short_bytes = 0;
  ReadCards(cards,
            [&](std::span<const char> records, int64_t first, size_t stored) {
              const size_t count = records.size() / kRecordLength;
              for (size_t i = 0; i < count; ++i) {
                writer.Card(RecordAt(records, i), out.text);
                out.FlushIfFull();
              }
              // Each chunk overwrites both values and the last one stays. With 1030 whole records
              // and a short one, the chunks begin at 1, 1025 and 1031, and only the last has a
              // length, so card 1031 is the one reported.
              short_number = first;
              short_bytes = stored;
            });
  writer.End(out.text);
  out.Finish();
  // Only a notice: every card has been written by now, and the status stays 0.
  if (short_bytes > 0) {
    Complain("quillbox: export: the card file ends in a short record of " +
             std::to_string(short_bytes) + " bytes; exported as card " +
             std::to_string(short_number) + ", with NULs after its bytes");
  }
  return 0;
}

class FileSource : public TextSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  size_t Read(std::span<char> out) override { return file_.Read(out); }

 private:
  // Not owned: the InputFile has to outlive the source and the reader that draws on it.
  InputFile& file_;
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
    // " and " goes before the last number only when all changed cards are named; otherwise a comma
    // stands there and the " and " is kept for the count of the others.
    if (k > 0)
      text += k + 1 == named && changed.cards == static_cast<int64_t>(named)
                  ? " and "
                  : ", ";
    // The numbers count from 1 within the import and are shifted to their place in the card file:
    // behind 12 old cards first_number is 13, so imported card 2 is shown as 14.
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
    // Taken while the file is open, for the destructor, which closes all files before it deletes
    // this one by directory and name.
    entry_ = files_.Entry(kCardFile);
  }
  ~ImportedCards() {
    // Deletes only a file that was missing before and has not been replaced, which includes an
    // import that ended well but had no cards.
    if (!created_ || replaced_) return;
    // A destructor that lets an exception out ends the program, so a FatalError has to be caught
    // here.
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
    CardsToCopy(files_);
    const int64_t length = files_.FileLength(kCardFile);
    // A short last record is copied NUL-filled: the new cards follow it as
    // an added card would.
    const int64_t old_records =
        replace ? 0 : (length + kRecordLength - 1) / kRecordLength;
    // The rounding above counts a short last record as one: two whole records and a part make 3
    // old cards, and the first new one is card 4. With replace it is card 1.
    first_number_ = old_records + 1;
    WorkFile work(files_, kImportWorkPath);
    std::vector<char> batch(kChunkRecords * kRecordLength);
    for (int64_t first = 1; first <= old_records;
         first += static_cast<int64_t>(kChunkRecords)) {
      // The last round takes what is left: 2500 old cards are copied as 1024, 1024 and 452.
      const int64_t count =
          std::min<int64_t>(kChunkRecords, old_records - first + 1);
      const std::span<char> records(batch.data(), count * kRecordLength);
      files_.ReadRecords(kCardFile, first, records);
      files_.AppendRecords(kWorkFile, records);
    }

    int64_t records = old_records;
    size_t filled = 0;
    // The reader writes straight into the next free slot of the batch. There always is one,
    // because filled goes back to 0 as soon as it reaches kChunkRecords.
    while (reader.Next(std::span<char, kRecordLength>(
        batch.data() + filled * kRecordLength, kRecordLength))) {
      // Old and new cards count together, and the card just read is included before the limit is
      // tested.
      if (++records > RecordFiles::kOffsetLimit / kRecordLength) {
        throw CommandError{"more cards than a card file can hold (4 GiB)"};
      }
      ++added_;
      // Once a problem is found, the cards are only counted.
      if (reader.problem_count() > 0) filled = 0;
      // After a problem filled is set to 0 for each card and reaches only 1 here, so no further
      // batch is appended while the reader goes on to find the remaining problems.
      if (++filled == kChunkRecords) {
        files_.AppendRecords(kWorkFile, batch);
        filled = 0;
      }
    }
    if (reader.problem_count() > 0) return false;
    // The part of a batch still waiting; it holds no records when the last batch came out full.
    files_.AppendRecords(kWorkFile,
                         std::span<char>(batch.data(), filled * kRecordLength));
    total_ = records;
    // Nothing to add: the card file stays as it was, and the work file goes.
    if (added_ == 0 && (!replace || length == 0)) return true;
    // Reached with new cards, or with none when replace is set and the old file had content; an
    // empty work file then takes its place.
    work.ReplaceCardFile();
    // Set only after the replacement has gone through. From here on the destructor keeps the card
    // file even if it did not exist before.
    replaced_ = true;
    return true;
  }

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
  // Takes the two characters backslash and t as well as a real tab, since a shell may hand over \t
  // just as it was typed.
  if (name == "\\t" || name == "\t" || name == "tab") return '\t';
  // The quote and the line ends are refused because CSV needs them for itself. The size is in
  // bytes, so a character of several UTF-8 bytes is refused too.
  if (name.size() == 1 && name[0] != '"' && name[0] != '\n' &&
      name[0] != '\r') {
    return name[0];
  }
  throw UsageError{"--delimiter '" + std::string(name) +
                   "': one character, or comma, semicolon or tab"};
}

int Import(Arguments args) {
  ImportOptions options;
  std::optional<TextFormat> format;
  std::optional<std::string> path;
  bool quiet = false;
  bool replace = false;
  std::string_view value;
  while (!args.done()) {
    if (args.Option("--format", &value)) {
      format = ParseFormat(value);
    } else if (args.Option("--columns", &value)) {
      try {
        options.columns = ParseColumnMap(value);
      } catch (const CardTextError& error) {
        // Thrown again as a UsageError, so that a bad map gives the usage line and status 2
        // instead of the general failure status.
        throw UsageError{"--columns: " + std::string(error.what())};
      }
    } else if (args.Option("--delimiter", &value)) {
      options.delimiter = ParseDelimiter(value);
    } else if (args.Option("--encoding", &value)) {
      options.encoding = std::string(value);
    } else if (args.Option("--truncate")) {
      options.truncate = true;
    } else if (args.Option("--lossy")) {
      options.lossy = true;
    } else if (args.Option("--replace")) {
      replace = true;
    } else if (args.Option("-q") || args.Option("--quiet")) {
      quiet = true;
    } else if (std::optional<std::string_view> operand =
                   path ? std::nullopt : args.Operand()) {
      // Operands are tried only while there is no path, so a second file name falls through to
      // Unexpected.
      path = std::string(*operand);
    } else {
      args.Unexpected();
    }
  }
  // Cleared only after the loop, so that "-" still counts as the one operand and "- cards.csv" is
  // refused.
  if (path == "-") path.reset();
  options.format = format ? *format : FormatOfName(path);
  const std::string source_name = path ? *path : "standard input";

  InputFile input = path ? InputFile::Open(*path) : InputFile::StandardInput();
  FileSource source(input);
  std::optional<CardReader> reader;
  try {
    // Built inside the try but needed after it, hence the optional. An error thrown here is
    // reported as one of --encoding, while errors in the cards come up later, in Run.
    reader.emplace(source, options);
  } catch (const CardTextError& error) {
    throw UsageError{"--encoding: " + std::string(error.what())};
  }
  // Held from before the card file is opened until it has been replaced.
  CardLock lock = CardLock::Acquire();
  // Declared after the lock and so destroyed before it: if its destructor deletes a card file made
  // here, the lock is still held.
  ImportedCards imported;
  if (!imported.Run(*reader, replace)) {
    for (const std::string& problem : reader->problems()) {
      Complain("quillbox: import: " + source_name + ": " + problem);
    }
    // The reader may count more problems than it keeps as text; with 25 counted and 20 kept, the
    // line says "and 5 more problems".
    const int64_t more = reader->problem_count() -
                         static_cast<int64_t>(reader->problems().size());
    if (more > 0) {
      Complain("quillbox: import: " + source_name + ": and " +
               Counted(more, "more problem", "more problems"));
    }
    // Gives status 1 without the usage line. Leaving by exception also runs the destructor of
    // imported, which removes a card file that was created for this import.
    throw CommandError{Counted(reader->problem_count(), "problem", "problems") +
                       " in " + source_name + "; nothing was imported"};
  }
  if (!quiet) {
    const CardReport& report = reader->report();
    const int64_t first = imported.first_number();
    if (report.cut.changes > 0) {
      Complain("quillbox: import: " +
               Counted(report.cut.changes, "field", "fields") +
               " cut to their width (--truncate), " +
               InCards(report.cut, first));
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
  // Acquire can come back without a lock, and the import goes ahead all the same. This is told
  // even with --quiet.
  if (!lock.locked()) {
    Complain(
        "quillbox: import: worked without a lock on the card file: its file "
        "system cannot lock");
  }
  return 0;
}

void AppendFoundLine(int64_t number, Record record, std::string& out) {
  out += std::to_string(number);
  out += '\t';
  // Trimmed first, because the padding would otherwise be written out as glyphs, with U+2400 for
  // each NUL.
  AppendGlyphs(TrimPadding({record.data() + kHeadingOffset, kHeadingWidth}),
               out);
  out += '\t';
  AppendGlyphs(TrimPadding({record.data() + kCodeOffset, kCodeWidth}), out);
  out += '\n';
}

int Find(Arguments args) {
  std::vector<std::string> raw;
  bool options_ended = false;
  bool exact = false;
  while (!args.done()) {
    // Only the first "--" ends the options. A second one is no longer tried here and is taken as a
    // text to find.
    if (!options_ended && args.Option("--")) {
      options_ended = true;
      continue;
    }
    if (!options_ended && args.Option("--exact")) {
      exact = true;
      continue;
    }
    std::optional<std::string_view> text = args.Operand();
    // After "--" a text may begin with "-", which Operand refuses, so it is taken as it stands.
    if (!text && options_ended) text = args.Take();
    if (!text) args.Unexpected();
    raw.emplace_back(*text);
  }
  if (raw.empty()) throw UsageError{"no TEXT to find"};
  std::vector<std::string> texts;
  for (const std::string& text : raw) {
    try {
      // Written as an import with --lossy writes it, so that a name finds
      // the card it was imported into.
      texts.push_back(TextToBytes(text, !exact));
    } catch (const CardTextError& error) {
      throw UsageError{"'" + text + "': " + error.what()};
    }
  }

  CardMatcher matcher(std::move(texts), exact);
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  Output out(OutputFile::StandardOutput());
  std::vector<size_t> found;
  bool any = false;
  ReadCards(cards, [&](std::span<const char> records, int64_t first, size_t) {
    found.clear();
    // A short last record is searched like any other, as its stored length is ignored here.
    matcher.FindIn(records, found);
    for (size_t index : found) {
      // The indexes count from 0 within the chunk: index 3 in the chunk that begins at card 1025
      // is card 1028.
      AppendFoundLine(first + static_cast<int64_t>(index),
                      RecordAt(records, index), out.text);
    }
    any = any || !found.empty();
    out.FlushIfFull();
  });
  out.Finish();
  return any ? 0 : 1;
}

int Check(Arguments args) {
  if (!args.done()) args.Unexpected();
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  int64_t count = 0, marked = 0, other_marks = 0;
  size_t short_bytes = 0;
  ReadCards(cards, [&](std::span<const char> records, int64_t, size_t stored) {
    // Stays 0 through the whole records; a short last record comes last and leaves its length
    // here, without being counted as a card.
    short_bytes = stored;
    if (stored > 0) return;
    for (size_t at = kMarkOffset; at < records.size(); at += kRecordLength) {
      ++count;
      if (records[at] == 'X') ++marked;
      if (records[at] != 'X' && records[at] != ' ') ++other_marks;
    }
  });
  Output out(OutputFile::StandardOutput());
  out.text =
      "cards: " + std::to_string(count) +
      "\nmarked: " + std::to_string(marked) +
      "\nother marks (neither X nor blank): " + std::to_string(other_marks) +
      "\nshort last record: " +
      (short_bytes > 0 ? std::to_string(short_bytes) + " bytes"
                       : std::string("none")) +
      "\n";
  out.Finish();
  return short_bytes > 0 ? 1 : 0;
}

// N from 1 to the number of cards, a short last record counting as one.
int StartAtCard(std::string_view number,
                const std::function<int(int)>& run_browser) {
  int64_t cards = 0;
  if (std::optional<InputFile> file =
          InputFile::OpenSystemPath(kCardFilePath)) {
    // Rounds up: one byte beyond two whole records makes 3 cards.
    cards = (file->Size() + kRecordLength - 1) / kRecordLength;
  }
  int64_t n = 0;
  // Ten digits at most keep n far below the limit of int64_t, so the sum in the loop cannot
  // overflow. Leading zeros are accepted: "007" is card 7.
  bool valid = !number.empty() && number.size() <= 10;
  for (char c : number) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) n = n * 10 + (c - '0');
  }
  // Tested before the number itself, because the other message would offer a range from 1 to 0.
  if (cards == 0) {
    throw UsageError{"'" + std::string(number) +
                     "': the card file holds no cards"};
  }
  if (!valid || n < 1 || n > cards) {
    throw UsageError{"'" + std::string(number) + "' is not a card from 1 to " +
                     std::to_string(cards)};
  }
  return run_browser(static_cast<int>(n));
}

}  // namespace

std::optional<int> RunCompanion(
    int argc, char** argv,
    const std::function<int(int first_card)>& run_browser) {
  // An empty result tells the caller that no companion command was named; any other result is the
  // exit status.
  if (argc < 2) return std::nullopt;
  const std::string_view command = argv[1];
  Arguments args(std::vector<std::string_view>(argv + 2, argv + argc));
  if (command == "export") {
    return Guard("export", kExportUsage, 1, [&] { return Export(args); });
  }
  if (command == "import") {
    return Guard("import", kImportUsage, 1, [&] { return Import(args); });
  }
  // As grep does: 1 says that no card matched, so a failure is 2.
  if (command == "find") {
    return Guard("find", kFindUsage, 2, [&] { return Find(args); });
  }
  if (command == "check") {
    return Guard("check", kCheckUsage, 1, [&] { return Check(args); });
  }
  if (command == "--card" || command.starts_with("--card=")) {
    // Starts one argument earlier than args, so that Option sees the name itself and can take both
    // "--card 5" and "--card=5".
    Arguments all(std::vector<std::string_view>(argv + 1, argv + argc));
    return Guard("--card", kCardUsage, 1, [&] {
      // Caught here because Option would name the option again: "quillbox: --card: --card needs a
      // value".
      if (command == "--card" && argc == 2) {
        throw UsageError{"needs a card number"};
      }
      std::string_view number;
      // The result can be ignored: the test on command has already made sure that one of the two
      // forms matches.
      all.Option("--card", &number);
      if (!all.done()) all.Unexpected();
      return StartAtCard(number, run_browser);
    });
  }
  return std::nullopt;
}

}  // namespace quillbox
