// Owns what every companion command shares: its arguments, the ways it
// fails, and the card file read from start to end a chunk at a time.
#ifndef QUILLBOX_COMPANIONS_COMMAND_LINE_H_
#define QUILLBOX_COMPANIONS_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/errors.h"
#include "files/plain_file.h"
#include "files/read_buffer.h"
#include "formats/card_text.h"
#include "store/card_store.h"

namespace quillbox {

struct UsageError {
  std::string problem;
};

// A command stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT before it was
// done.
struct Stopped {};

// From here on those signals stop the command where it next looks
// (StopIfSignalled) or waits on a descriptor, instead of killing it, so that
// whatever it made is removed on the way out.
void StopOnEndSignals();
// Throws Stopped once one of them has come.
void StopIfSignalled();

// An option a command takes: --name, or its short alias, with a value after
// it (or after "=") or none.
struct OptionSpec {
  std::string_view name;
  bool takes_value = false;
  std::string_view alias = {};
};

inline constexpr size_t kAnyNumber = SIZE_MAX;

// The arguments of one command, read by its declaration: the options it
// takes anywhere up to "--", and at most `most_operands` operands ("-" alone
// is one).
class Arguments {
 public:
  // Throws UsageError for an argument the declaration does not allow.
  Arguments(std::span<const OptionSpec> options, size_t most_operands,
            std::vector<std::string_view> args);

  // Whether the option was given.
  bool Has(std::string_view name) const;
  // Its last value, if it was given.
  std::optional<std::string_view> Value(std::string_view name) const;
  const std::vector<std::string_view>& operands() const { return operands_; }

 private:
  const OptionSpec* Find(std::string_view arg) const;
  const OptionSpec& Declared(std::string_view name) const;

  std::span<const OptionSpec> options_;
  // The options given, in order, with their values.
  std::vector<std::pair<std::string_view, std::string_view>> given_;
  std::vector<std::string_view> operands_;
};

// The program's cause line for a failed command, the command's name after
// the program's.
std::string FailureLine(std::string_view command, const FatalError& error);

// "unknown option '--x'" for an option (an argument that starts with "-"
// unless `known` says it is one, misplaced), else "unexpected argument 'x'".
std::string ArgumentProblem(std::string_view arg, bool known = false);

TextFormat ParseFormat(std::string_view name);
// The format a file's name ends in (".json", ".vcf"), if any.
std::optional<TextFormat> FormatOfName(std::string_view path);

inline constexpr size_t kChunkRecords = 1024;
inline constexpr size_t kFlushBytes = size_t{1} << 20;

// Standard output or a file, written a large piece at a time.
class Output {
 public:
  explicit Output(OutputFile file) : file_(std::move(file)) {
    text.reserve(kFlushBytes + kChunkRecords);
  }
  void FlushIfFull() {
    if (text.size() < kFlushBytes) return;
    file_.Write(text);
    text.clear();
  }
  void Finish() {
    file_.Write(text);
    text.clear();
    file_.Finish();
  }

  std::string text;

 private:
  OutputFile file_;
};

// Where the card file holds more cards than a card file can, says so on
// standard error after `prefix` ("quillbox: export: "); the cards are read
// all the same.
void WarnIfPastTheLargest(const std::optional<InputFile>& cards,
                          std::string_view prefix);

// The card file from start to end on one descriptor, a chunk of whole
// records at a time: chunk(records, number of the first, 0). A short last
// record comes last on its own, filled with NULs as the browser shows it,
// with its stored length in place of the 0.
template <typename Chunk>
void ReadCards(std::optional<InputFile>& file, Chunk&& chunk) {
  if (!file) return;
  ReadBuffer buffer(kChunkRecords * kRecordLength);
  int64_t first = 1;
  for (;;) {
    StopIfSignalled();
    const size_t got = file->Read(buffer);
    const size_t whole = got / kRecordLength;
    if (whole > 0) {
      chunk(std::span<const char>(buffer.data(), whole * kRecordLength), first,
            size_t{0});
      first += static_cast<int64_t>(whole);
    }
    if (got == buffer.size()) continue;
    const size_t rest = got % kRecordLength;
    if (rest == 0) return;
    std::memmove(buffer.data(), buffer.data() + whole * kRecordLength, rest);
    std::memset(buffer.data() + rest, 0, kRecordLength - rest);
    chunk(std::span<const char>(buffer.data(), kRecordLength), first, rest);
    return;
  }
}

// The warning of a card file that ends in a short record, if it did (a
// number of bytes above 0).
void ReportShortRecord(int64_t number, size_t stored_bytes);

inline Record RecordAt(std::span<const char> records, size_t index) {
  return Record(records.data() + index * kRecordLength, kRecordLength);
}

// The commands; each returns its exit status.
int Export(Arguments& args);
int Import(Arguments& args);
int Find(Arguments& args);
int Check(Arguments& args);

}  // namespace quillbox

#endif  // QUILLBOX_COMPANIONS_COMMAND_LINE_H_
