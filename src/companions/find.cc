// quillbox find: the number, heading and code of each card that holds every
// text asked for, or the cards' e-mail addresses as a mail program asks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companions/command_line.h"
#include "files/plain_file.h"
#include "formats/card_search.h"
#include "formats/card_text.h"
#include "formats/mail_query.h"
#include "store/card_store.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

void AppendFoundLine(int64_t number, Record record, std::string& out) {
  out += std::to_string(number);
  out += '\t';
  AppendGlyphs(TrimPadding({record.data() + kHeadingOffset, kHeadingWidth}),
               out);
  out += '\t';
  AppendGlyphs(TrimPadding({record.data() + kCodeOffset, kCodeWidth}), out);
  out += '\n';
}

}  // namespace

int Find(Arguments& args) {
  StopOnEndSignals();
  const bool exact = args.Has("--exact");
  const std::optional<std::string_view> format = args.Value("--format");
  if (format && *format != "mutt") {
    throw UsageError{"unknown format '" + std::string(*format) + "' (mutt)"};
  }
  const bool mail = format.has_value();
  const std::vector<std::string_view>& raw = args.operands();
  if (raw.empty()) throw UsageError{"no TEXT to find"};
  std::vector<std::string> texts;
  for (std::string_view text : raw) {
    try {
      // Written as an import with --lossy writes it, so that a name finds
      // the card it was imported into; folded first, so that ẞ, ﬁ and ς
      // find what ss, fi and σ find.
      texts.push_back(TextToBytes(exact ? text : FoldedCase(text), !exact));
    } catch (const CardTextError& error) {
      throw UsageError{"'" + std::string(text) + "': " + error.what()};
    }
  }

  CardMatcher matcher(std::move(texts), exact);
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  WarnIfPastTheLargest(cards, "quillbox: find: ");
  Output out(OutputFile::StandardOutput());
  std::vector<size_t> found;
  bool any = false;
  int64_t addresses = 0;
  // The mail program shows the first line as a message: written once an
  // address is found, or at the end, to say why there is none.
  constexpr std::string_view kMailHeading =
      "quillbox: e-mail addresses found\n";
  ReadCards(cards, [&](std::span<const char> records, int64_t first, size_t) {
    found.clear();
    matcher.FindIn(records, found);
    for (size_t index : found) {
      if (!mail) {
        AppendFoundLine(first + static_cast<int64_t>(index),
                        RecordAt(records, index), out.text);
        continue;
      }
      const size_t before = out.text.size();
      const int added =
          AppendMailQueryLines(RecordAt(records, index), out.text);
      if (added > 0 && addresses == 0) out.text.insert(before, kMailHeading);
      addresses += added;
    }
    any = any || !found.empty();
    out.FlushIfFull();
  });
  if (mail && addresses == 0) {
    out.text = any ? "quillbox: no e-mail address on the cards found\n"
                   : "quillbox: no card found\n";
  }
  out.Finish();
  return any ? 0 : 1;
}

}  // namespace quillbox
