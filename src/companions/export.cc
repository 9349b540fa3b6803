// quillbox export: every card, as CSV, JSON or vCard, to standard output or
// a file, or as a vdir.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companions/command_line.h"
#include "companions/export_vdir.h"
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

// What the export writes and where: the format named, or the one the
// output's name ends in.
struct ExportChoice {
  TextFormat format = TextFormat::kCsv;
  bool vdir = false;  // vCard, a file a contact in the output directory
  std::optional<std::string> output;  // standard output when none
  std::optional<VcardMap> map;
};

ExportChoice ChooseExport(const Arguments& args) {
  ExportChoice choice;
  if (std::optional<std::string_view> output = args.Value("--output");
      output && *output != "-") {
    choice.output = std::string(*output);
  }
  if (std::optional<std::string_view> format = args.Value("--format")) {
    choice.vdir = *format == "vdir";
    choice.format = choice.vdir ? TextFormat::kVcard : ParseFormat(*format);
    if (choice.vdir && !choice.output) {
      throw UsageError{"--format vdir writes into a directory: --output DIR"};
    }
  } else if (choice.output) {
    choice.format = FormatOfName(*choice.output).value_or(TextFormat::kCsv);
  }
  if (std::optional<std::string_view> columns = args.Value("--columns")) {
    if (choice.format != TextFormat::kVcard) {
      throw UsageError{"--columns is for --format vcard"};
    }
    try {
      choice.map = ParseVcardMap(*columns);
    } catch (const CardTextError& error) {
      throw UsageError{"--columns: " + std::string(error.what())};
    }
  }
  return choice;
}

// The cards one after another in the chosen form; a short last record's
// number and length where there is one.
class CardsOut {
 public:
  CardsOut(ExportChoice& choice, Output& out) : out_(out) {
    if (choice.format == TextFormat::kVcard) {
      contacts_.emplace(std::move(choice.map));
    } else {
      writer_.emplace(choice.format);
      writer_->Begin(out_.text);
    }
  }

  void Chunk(std::span<const char> records, int64_t first, size_t stored) {
    const size_t count = records.size() / kRecordLength;
    for (size_t i = 0; i < count; ++i) {
      if (contacts_) {
        contacts_->Card(RecordAt(records, i), out_.text);
      } else {
        writer_->Card(RecordAt(records, i), out_.text);
      }
      out_.FlushIfFull();
    }
    short_number_ = first;
    short_bytes_ = stored;
  }

  void End() {
    if (writer_) writer_->End(out_.text);
    out_.Finish();
    ReportShortRecord(short_number_, short_bytes_);
  }

 private:
  Output& out_;
  std::optional<CardWriter> writer_;
  std::optional<VcardCardWriter> contacts_;
  int64_t short_number_ = 0;
  size_t short_bytes_ = 0;
};

}  // namespace

int Export(Arguments& args) {
  StopOnEndSignals();
  ExportChoice choice = ChooseExport(args);
  if (choice.vdir) return ExportVdir(*choice.output, std::move(choice.map));
  if (choice.output) RefuseCardFiles(*choice.output);
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  WarnIfPastTheLargest(cards, "quillbox: export: ");
  Output out(choice.output ? OutputFile::Open(*choice.output)
                           : OutputFile::StandardOutput());
  CardsOut writer(choice, out);
  ReadCards(cards,
            [&](std::span<const char> records, int64_t first, size_t stored) {
              writer.Chunk(records, first, stored);
            });
  writer.End();
  return 0;
}

}  // namespace quillbox
