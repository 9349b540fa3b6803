// quillbox export: every card, as CSV, JSON or vCard, to standard output or
// a file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companions/command_line.h"
#include "files/errors.h"
#include "files/paths.h"
#include "files/plain_file.h"
#include "formats/card_text.h"
#include "formats/vcard_cards.h"
#include "store/card_store.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

// Export writes beside the cards, never over them: not the card file under
// any of its names, nor a file that pack, sort or import use beside it.
void RefuseCardFiles(const std::string& output) {
  const ResolvedPath card =
      ResolveSystemPath(kCardFilePath, Operation::kOpenInput);
  const std::optional<ResolvedPath> out = RealEntry(output);
  const std::optional<ResolvedPath> target = RealEntry(card.full());
  bool refused = card.exists && SameFile(output, card.full());
  if (out && !refused && SameFile(out->directory, card.directory)) {
    for (std::string_view used :
         {kCardFilePath, kPackFilePath, kSortWorkPath, kImportWorkPath}) {
      used.remove_prefix(used.rfind('\\') + 1);
      refused = refused || UpperCase(out->name) == UpperCase(used);
    }
  }
  if (out && target && !refused &&
      SameFile(out->directory, target->directory)) {
    refused =
        out->name == target->name || IsUniqueWorkName(target->name, out->name);
  }
  if (refused) {
    Fail(Operation::kOpenOutput, ErrorCode::kPathFileAccessError, 0, output,
         "is the card file or one that pack, sort or import use; nothing was "
         "written");
  }
}

}  // namespace

int Export(Arguments& args, const BrowserRun&) {
  StopOnEndSignals();
  std::optional<TextFormat> format;
  std::optional<std::string> output;
  std::optional<std::string> columns;
  std::string_view value;
  while (!args.done()) {
    if (args.Option("--format", &value)) {
      format = ParseFormat(value);
    } else if (args.Option("--columns", &value)) {
      columns = std::string(value);
    } else if (args.Option("--output", &value)) {
      output = std::string(value);
      if (output == "-") output.reset();
    } else {
      args.Unexpected();
    }
  }
  if (!format) {
    format = output ? FormatOfName(*output).value_or(TextFormat::kCsv)
                    : TextFormat::kCsv;
  }
  std::optional<VcardMap> map;
  if (columns && format != TextFormat::kVcard) {
    throw UsageError{"--columns is for --format vcard"};
  }
  if (columns) {
    try {
      map = ParseVcardMap(*columns);
    } catch (const CardTextError& error) {
      throw UsageError{"--columns: " + std::string(error.what())};
    }
  }

  if (output) RefuseCardFiles(*output);
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  Output out(output ? OutputFile::Replacing(*output)
                    : OutputFile::StandardOutput());
  const bool vcard = *format == TextFormat::kVcard;
  std::optional<CardWriter> writer;
  std::optional<VcardCardWriter> contacts;
  if (vcard) {
    contacts.emplace(std::move(map));
  } else {
    writer.emplace(*format);
    writer->Begin(out.text);
  }
  int64_t short_number = 0;
  size_t short_bytes = 0;
  ReadCards(cards,
            [&](std::span<const char> records, int64_t first, size_t stored) {
              const size_t count = records.size() / kRecordLength;
              for (size_t i = 0; i < count; ++i) {
                if (vcard) {
                  contacts->Card(RecordAt(records, i), out.text);
                } else {
                  writer->Card(RecordAt(records, i), out.text);
                }
                out.FlushIfFull();
              }
              short_number = first;
              short_bytes = stored;
            });
  if (writer) writer->End(out.text);
  out.Finish();
  if (short_bytes > 0) {
    Complain("quillbox: export: the card file ends in a short record of " +
             std::to_string(short_bytes) + " bytes; exported as card " +
             std::to_string(short_number) + ", with NULs after its bytes");
  }
  return 0;
}

}  // namespace quillbox
