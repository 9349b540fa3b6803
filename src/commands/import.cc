// quillbox import: the cards of a CSV, JSON or vCard file, checked whole and
// then appended to the card file in one replacement.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_text.h"
#include "commands/command_line.h"
#include "commands/vcard_cards.h"
#include "files/errors.h"
#include "files/letter_case.h"
#include "files/paths.h"
#include "files/plain_file.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_lock.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

// The input, whose first bytes are read ahead to see what it holds.
class FileSource : public TextSource {
 public:
  explicit FileSource(InputFile& file) : file_(file), start_(64, '\0') {
    start_.resize(file_.Read(start_));
  }
  size_t Read(std::span<char> out) override {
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

void Report(int64_t count, const std::string& one, const std::string& many,
            const std::string& what) {
  if (count == 0) return;
  Complain("quillbox: import: " + std::to_string(count) + " " +
           (count == 1 ? one : many) + " " + what);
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

  template <typename Reader>
  void Run(Reader& reader) {
    CardsToCopy(files_);
    const int64_t length = files_.FileLength(kCardFile);
    // A short last record is copied NUL-filled: the new cards follow it as
    // an added card would.
    const int64_t old_records = (length + kRecordLength - 1) / kRecordLength;
    WorkFile work(files_, kCardFile, kWorkFile, kRecordLength, kImportWorkPath);
    std::vector<char> batch(kChunkRecords * kRecordLength);
    for (int64_t first = 1; first <= old_records;
         first += static_cast<int64_t>(kChunkRecords)) {
      const int64_t count =
          std::min<int64_t>(kChunkRecords, old_records - first + 1);
      const std::span<char> records(batch.data(), count * kRecordLength);
      files_.ReadRecords(kCardFile, first, records);
      files_.AppendRecords(kWorkFile, records);
    }

    int64_t records = old_records;
    size_t filled = 0;
    while (reader.Next(std::span<char, kRecordLength>(
        batch.data() + filled * kRecordLength, kRecordLength))) {
      if (++records > RecordFiles::kOffsetLimit / kRecordLength) {
        throw CommandError{"more cards than a card file can hold (4 GiB)"};
      }
      ++added_;
      if (++filled == kChunkRecords) {
        files_.AppendRecords(kWorkFile, batch);
        filled = 0;
      }
    }
    files_.AppendRecords(kWorkFile,
                         std::span<char>(batch.data(), filled * kRecordLength));
    // Nothing to add: the card file stays as it was, and the work file goes.
    if (added_ == 0) return;
    work.ReplaceOriginal();
    replaced_ = true;
  }

 private:
  RecordFiles files_;
  FileEntry entry_;
  bool created_ = false;
  bool replaced_ = false;
  int64_t added_ = 0;
};

}  // namespace

int Import(Arguments& args, const BrowserRun&) {
  ImportOptions options;
  std::optional<TextFormat> format;
  std::string_view path = "-";  // standard input
  bool named = false;
  std::optional<std::string_view> columns;
  std::string_view value;
  while (!args.done()) {
    if (args.Option("--format", &value)) {
      format = ParseFormat(value);
    } else if (args.Option("--columns", &value)) {
      columns = value;
    } else if (args.Option("--truncate")) {
      options.truncate = true;
    } else if (args.Option("--lossy")) {
      options.lossy = true;
    } else if (std::optional<std::string_view> operand =
                   named ? std::nullopt : args.Operand()) {
      path = *operand;
      named = true;
    } else {
      args.Unexpected();
    }
  }
  const bool from_file = path != "-";
  const std::string source_name =
      from_file ? std::string(path) : "standard input";

  InputFile input =
      from_file ? InputFile::Open(source_name) : InputFile::StandardInput();
  FileSource source(input);
  if (!format && from_file) format = FormatOfName(path);
  if (!format)
    format = source.HoldsVcard() ? TextFormat::kVcard : TextFormat::kCsv;
  options.format = *format;
  std::optional<VcardMap> map;
  try {
    if (columns && *format == TextFormat::kVcard) {
      map = ParseVcardMap(*columns);
    } else if (columns) {
      options.columns = ParseColumnMap(*columns);
    }
  } catch (const CardTextError& error) {
    throw UsageError{"--columns: " + std::string(error.what())};
  }

  // Held from before the card file is opened until it has been replaced.
  CardLock lock = CardLock::Acquire();
  ImportedCards imported;
  const auto run = [&](auto& reader) {
    try {
      imported.Run(reader);
    } catch (const CardTextError& error) {
      // A problem a line, each naming the input.
      std::string message = source_name + ": ";
      for (char c : std::string_view(error.what())) {
        message += c;
        if (c == '\n') message += "quillbox: import: " + source_name + ": ";
      }
      throw CommandError{message + "; nothing was imported"};
    }
    Report(reader.cut_fields(), "field", "fields",
           "cut to their width (--truncate)");
    Report(reader.replaced_characters(), "character", "characters",
           "without a code page 437 byte written as \"?\" (--lossy)");
  };
  if (*format == TextFormat::kVcard) {
    VcardCardReader reader(source, options, std::move(map));
    run(reader);
  } else {
    CardReader reader(source, options);
    run(reader);
  }
  if (!lock.locked()) {
    Complain(
        "quillbox: import: worked without a lock on the card file: its file "
        "system cannot lock");
  }
  return 0;
}

}  // namespace quillbox
