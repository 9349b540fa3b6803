// quillbox import: the cards of a CSV or JSON file, checked whole and then
// appended to the card file in one replacement.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_text.h"
#include "commands/command_line.h"
#include "files/errors.h"
#include "files/paths.h"
#include "files/plain_file.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_lock.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

class FileSource : public TextSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  size_t Read(std::span<char> out) override { return file_.Read(out); }

 private:
  InputFile& file_;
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

  void Run(CardReader& reader) {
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
  std::optional<std::string> path;
  std::string_view value;
  while (!args.done()) {
    if (args.Option("--format", &value)) {
      format = ParseFormat(value);
    } else if (args.Option("--columns", &value)) {
      try {
        options.columns = ParseColumnMap(value);
      } catch (const CardTextError& error) {
        throw UsageError{"--columns: " + std::string(error.what())};
      }
    } else if (args.Option("--truncate")) {
      options.truncate = true;
    } else if (args.Option("--lossy")) {
      options.lossy = true;
    } else if (std::optional<std::string_view> operand =
                   path ? std::nullopt : args.Operand()) {
      path = std::string(*operand);
    } else {
      args.Unexpected();
    }
  }
  if (path == "-") path.reset();
  options.format = format ? *format
                          : (path && NamesJson(*path) ? TextFormat::kJson
                                                      : TextFormat::kCsv);
  const std::string source_name = path ? *path : "standard input";

  InputFile input = path ? InputFile::Open(*path) : InputFile::StandardInput();
  // Held from before the card file is opened until it has been replaced.
  CardLock lock = CardLock::Acquire();
  ImportedCards imported;
  FileSource source(input);
  CardReader reader(source, options);
  try {
    imported.Run(reader);
  } catch (const CardTextError& error) {
    throw CommandError{source_name + ": " + error.what() +
                       "; nothing was imported"};
  }
  Report(reader.cut_fields(), "field", "fields",
         "cut to their width (--truncate)");
  Report(reader.replaced_characters(), "character", "characters",
         "without a code page 437 byte written as \"?\" (--lossy)");
  if (!lock.locked()) {
    Complain(
        "quillbox: import: worked without a lock on the card file: its file "
        "system cannot lock");
  }
  return 0;
}

}  // namespace quillbox
