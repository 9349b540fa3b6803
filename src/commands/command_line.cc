// The arguments of a companion command and the text formats it names.
#include "commands/command_line.h"

namespace quillbox {

// Takes a command's arguments one at a time from the cursor next_, and turns format names and file
// names into a TextFormat. Option and Operand leave the cursor alone when they do not match, so a
// caller can try one after another and end in Unexpected, which throws a UsageError.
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

// Needs an argument still to be read: args_[next_] is not checked against the end.
void Arguments::Unexpected() const {
  std::string_view arg = args_[next_];
  if (arg.size() > 1 && arg[0] == '-') {
    throw UsageError{"unknown option '" + std::string(arg) + "'"};
  }
  throw UsageError{"unexpected argument '" + std::string(arg) + "'"};
}

TextFormat ParseFormat(std::string_view name) {
  if (name == "csv") return TextFormat::kCsv;
  if (name == "json") return TextFormat::kJson;
  if (name == "jsonl") return TextFormat::kJsonLines;
  throw UsageError{"unknown format '" + std::string(name) +
                   "' (csv, json or jsonl)"};
}

TextFormat FormatOfName(const std::optional<std::string>& path) {
  if (!path) return TextFormat::kCsv;
  if (path->ends_with(".json")) return TextFormat::kJson;
  // ".jsonl" does not end in ".json", so the order of the two tests does not matter.
  if (path->ends_with(".jsonl")) return TextFormat::kJsonLines;
  return TextFormat::kCsv;
}

}  // namespace quillbox
