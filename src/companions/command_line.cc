// The arguments of a companion command and the text formats it names.
#include "companions/command_line.h"

#include <signal.h>

#include <optional>

#include "files/descriptor_io.h"
#include "terminal/signals.h"
#include "text/letter_case.h"

namespace quillbox {

void StopOnEndSignals() {
  // A reader that has gone still ends the command as it always has.
  struct sigaction broken_pipe {};
  sigaction(SIGPIPE, nullptr, &broken_pipe);
  InstallEndSignalHandlers();
  sigaction(SIGPIPE, &broken_pipe, nullptr);
  SetInterruptStop(&EndSignalReceived);
}

void StopIfSignalled() {
  if (EndSignalReceived()) throw Stopped{};
}

bool Arguments::Option(std::string_view name, std::string_view* value) {
  if (next_ >= args_.size()) return false;
  std::string_view arg = args_[next_];
  if (value != nullptr && arg.size() > name.size() &&
      arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    ++next_;
    return true;
  }
  if (arg != name) return false;
  ++next_;
  if (value != nullptr) {
    if (next_ >= args_.size()) {
      throw UsageError{std::string(name) + " needs a value"};
    }
    *value = args_[next_++];
  }
  return true;
}

std::optional<std::string_view> Arguments::Operand() {
  if (done()) return std::nullopt;
  std::string_view arg = args_[next_];
  if (arg.size() > 1 && arg[0] == '-') return std::nullopt;
  ++next_;
  return arg;
}

void Arguments::Unexpected() const {
  throw UsageError{ArgumentProblem(args_[next_])};
}

std::string ArgumentProblem(std::string_view arg, bool known) {
  if (arg.size() > 1 && arg[0] == '-' && !known) {
    return "unknown option '" + std::string(arg) + "'";
  }
  return "unexpected argument '" + std::string(arg) + "'";
}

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
    return path.size() >= end.size() &&
           SameIgnoringCase(path.substr(path.size() - end.size()), end);
  };
  if (ends(".json")) return TextFormat::kJson;
  if (ends(".jsonl") || ends(".ndjson")) return TextFormat::kJsonLines;
  if (ends(".vcf") || ends(".vcard")) return TextFormat::kVcard;
  if (ends(".csv")) return TextFormat::kCsv;
  return std::nullopt;
}

}  // namespace quillbox
