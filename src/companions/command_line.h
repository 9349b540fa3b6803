// Owns what every companion command shares: its arguments, the ways it
// fails, and the card file read from start to end a chunk at a time.
#ifndef QUILLBOX_COMPANIONS_COMMAND_LINE_H_
#define QUILLBOX_COMPANIONS_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/plain_file.h"
#include "formats/card_text.h"
#include "store/card_store.h"

namespace quillbox {

// Runs the browser with its first browsing start at a card; its status.
using BrowserRun = std::function<int(int first_card)>;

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

// The arguments of one command, options first taken out by name.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string_view> args)
      : args_(std::move(args)) {}

  // True when the next argument is --name (its value following, or after
  // "="); sets `value` for an option that takes one.
  bool Option(std::string_view name, std::string_view* value = nullptr);
  // The next argument when it is no option ("-" alone is none).
  std::optional<std::string_view> Operand();

  bool done() const { return next_ >= args_.size(); }
  std::string_view Take() { return args_[next_++]; }

  // After the options: what is left must not look like one.
  [[noreturn]] void Unexpected() const;

 private:
  std::vector<std::string_view> args_;
  size_t next_ = 0;
};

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

// The card file from start to end on one descriptor, a chunk of whole
// records at a time: chunk(records, number of the first, 0). A short last
// record comes last on its own, filled with NULs as the browser shows it,
// with its stored length in place of the 0.
template <typename Chunk>
void ReadCards(std::optional<InputFile>& file, Chunk&& chunk) {
  if (!file) return;
  std::vector<char> buffer(kChunkRecords * kRecordLength);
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

inline Record RecordAt(std::span<const char> records, size_t index) {
  return Record(records.data() + index * kRecordLength, kRecordLength);
}

// The commands; each returns its exit status.
int Export(Arguments& args, const BrowserRun& run_browser);
int Import(Arguments& args, const BrowserRun& run_browser);
int Find(Arguments& args, const BrowserRun& run_browser);
int Check(Arguments& args, const BrowserRun& run_browser);
int StartAtCard(Arguments& args, const BrowserRun& run_browser);

}  // namespace quillbox

#endif  // QUILLBOX_COMPANIONS_COMMAND_LINE_H_
