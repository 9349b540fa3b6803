// The arguments of a companion command and the text formats it names.
#include "companions/command_line.h"

#include <signal.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "files/descriptor_io.h"
#include "terminal/signals.h"
#include "text/letter_case.h"

namespace quillbox {

void StopOnEndSignals() {
  // A reader that has gone still ends the command as it always has.
  struct sigaction broken_pipe {};
  // Given no new action, this call only reads how SIGPIPE is handled now; putting that back after
  // the install undoes whatever the install did to SIGPIPE.
  sigaction(SIGPIPE, nullptr, &broken_pipe);
  InstallEndSignalHandlers();
  sigaction(SIGPIPE, &broken_pipe, nullptr);
  SetInterruptStop(&EndSignalReceived);
}

// ReadCards asks this before each read, so a stop falls between chunks; the throw unwinds to
// Guard, which reports it.
void StopIfSignalled() {
  if (EndSignalReceived()) throw Stopped{};
}

// One pass sorts the arguments into given_ and operands_. Both keep views, as options_ does, so
// the characters and the declared options must outlive this object; the vector itself need not.
Arguments::Arguments(std::span<const OptionSpec> options, size_t most_operands,
                     std::vector<std::string_view> args)
    : options_(options) {
  bool options_ended = false;
  for (size_t next = 0; next < args.size(); ++next) {
    const std::string_view arg = args[next];
    // An empty argument and "-" are too short to be options and count as operands, as does
    // everything after "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (operands_.size() == most_operands) {
        // Passing true keeps a surplus "-x" after "--" from being called an unknown option.
        throw UsageError{ArgumentProblem(arg, true)};
      }
      operands_.push_back(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (const OptionSpec* option = Find(arg)) {
      // The first "=" splits, so "--columns=heading=FN" gives the value "heading=FN", and
      // "--format=" gives an empty one.
      const size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        given_.emplace_back(option->name, arg.substr(equals + 1));
      } else if (!option->takes_value) {
        given_.emplace_back(option->name, std::string_view());
      } else if (next + 1 == args.size()) {
        throw UsageError{std::string(arg) + " needs a value"};
      } else {
        // The next argument is taken whatever it looks like: "--format --lossy" makes "--lossy"
        // the format.
        given_.emplace_back(option->name, args[++next]);
      }
    } else {
      throw UsageError{ArgumentProblem(arg)};
    }
  }
}

// The declared option that `arg` names, "=VALUE" after it for one that
// takes a value.
const OptionSpec* Arguments::Find(std::string_view arg) const {
  for (const OptionSpec& option : options_) {
    if (arg == option.name || (!option.alias.empty() && arg == option.alias)) {
      return &option;
    }
    // The size test comes before the index, and the "=" test keeps "--formats" from passing for
    // "--format". An alias takes its value only as the next argument.
    if (option.takes_value && arg.starts_with(option.name) &&
        arg.size() > option.name.size() && arg[option.name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}

const OptionSpec& Arguments::Declared(std::string_view name) const {
  for (const OptionSpec& option : options_) {
    if (option.name == name) return option;
  }
  // A command asking for an option it does not declare is a fault in it.
  throw std::logic_error("undeclared option " + std::string(name));
}

// Options are stored under their full name even when given by alias, so "-q" is found by asking
// for "--quiet"; asking by alias throws.
bool Arguments::Has(std::string_view name) const {
  const std::string_view declared = Declared(name).name;
  return std::any_of(given_.begin(), given_.end(), [&](const auto& given) {
    return given.first == declared;
  });
}

std::optional<std::string_view> Arguments::Value(std::string_view name) const {
  const std::string_view declared = Declared(name).name;
  // Searched from the end, so "--format csv --format json" yields "json". An option that takes no
  // value yields an empty view, not nullopt.
  for (auto given = given_.rbegin(); given != given_.rend(); ++given) {
    if (given->first == declared) return given->second;
  }
  return std::nullopt;
}

std::string FailureLine(std::string_view command, const FatalError& error) {
  constexpr std::string_view kProgram = "quillbox: ";
  std::string line = CauseLine(error);
  // The cause line may already open with the program's name, which would otherwise appear twice
  // once the command's name is put in.
  if (line.starts_with(kProgram)) line.erase(0, kProgram.size());
  return std::string(kProgram) + std::string(command) + ": " + line;
}

void ReportShortRecord(int64_t number, size_t stored_bytes) {
  if (stored_bytes == 0) return;
  Complain("quillbox: export: the card file ends in a short record of " +
           std::to_string(stored_bytes) + " bytes; exported as card " +
           std::to_string(number) + ", with NULs after its bytes");
}

std::string ArgumentProblem(std::string_view arg, bool known) {
  if (arg.size() > 1 && arg[0] == '-' && !known) {
    return "unknown option '" + std::string(arg) + "'";
  }
  return "unexpected argument '" + std::string(arg) + "'";
}

// Names match exactly, so "CSV" is refused here though FormatOfName accepts ".CSV".
TextFormat ParseFormat(std::string_view name) {
  if (name == "csv") return TextFormat::kCsv;
  if (name == "json") return TextFormat::kJson;
  // Each also by the name other programs know it by.
  if (name == "jsonl" || name == "ndjson") return TextFormat::kJsonLines;
  if (name == "vcard" || name == "vcf") return TextFormat::kVcard;
  throw UsageError{"unknown format '" + std::string(name) +
                   "' (csv, json, jsonl or ndjson, vcard or vcf)"};
}

std::optional<TextFormat> FormatOfName(std::string_view path) {
  const auto ends = [&](std::string_view end) {
    // The length test keeps the subtraction from wrapping round on a path shorter than the ending.
    return path.size() >= end.size() &&
           SameIgnoringCase(path.substr(path.size() - end.size()), end);
  };
  if (ends(".json")) return TextFormat::kJson;
  if (ends(".jsonl") || ends(".ndjson")) return TextFormat::kJsonLines;
  if (ends(".vcf") || ends(".vcard")) return TextFormat::kVcard;
  if (ends(".csv")) return TextFormat::kCsv;
  return std::nullopt;
}

void WarnIfPastTheLargest(const std::optional<InputFile>& cards,
                          std::string_view prefix) {
  if (!cards || !PastTheLargest(cards->Size())) return;
  Complain(std::string(prefix) + "warning: " + cards->path() + ": " +
           std::string(kPastTheLargest) + "; every card is read all the same");
}

}  // namespace quillbox
