// The commands beside the browser: one table that dispatches them, writes
// their help and their usage lines, and turns each failure into one line on
// standard error.
#include "companions/companions.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companions/command_line.h"
#include "files/errors.h"
#include "terminal/signals.h"

namespace quillbox {
namespace {

struct Companion {
  std::string_view name;
  std::string_view usage;  // after "quillbox "
  std::string_view help;   // what it does, one line or more
  int failure_status;
  std::span<const OptionSpec> options;
  size_t most_operands;
  int (*run)(Arguments& args);
};

constexpr OptionSpec kExportOptions[] = {
    {"--format", true}, {"--columns", true}, {"--output", true}};
constexpr OptionSpec kImportOptions[] = {
    {"--format", true},   {"--columns", true},     {"--delimiter", true},
    {"--encoding", true}, {"--truncate"},          {"--lossy"},
    {"--replace"},        {"--quiet", false, "-q"}};
constexpr OptionSpec kFindOptions[] = {{"--exact"}, {"--format", true}};

constexpr Companion kCompanions[] = {
    {"export",
     "export [--format csv|json|jsonl|vcard|vdir] [--columns MAP] "
     "[--output FILE|DIR]",
     "every card as CSV (the default), JSON, JSON Lines or vCard 3.0, in\n"
     "UTF-8, or into DIR a vCard file a card; for vCard, MAP names the\n"
     "property of each field",
     1, kExportOptions, 0, Export},
    {"import",
     "import [--format csv|json|jsonl|vcard] [--columns MAP] [--delimiter C] "
     "[--encoding NAME] [--truncate] [--lossy] [--replace] [-q] [FILE...]",
     "appends the cards of each FILE in turn (or standard input), a\n"
     "directory as its .vcf files; MAP names the columns to read, as in\n"
     "heading=Name,line2=Phone+E-mail, or the vCard properties, as in\n"
     "heading=FN,line1=\"TEL;TYPE=cell\"",
     1, kImportOptions, kAnyNumber, Import},
    // As grep does: 1 says that no card matched, so a failure is 2.
    {"find", "find [--exact] [--format mutt] TEXT...",
     "the cards that hold every TEXT, whatever the case and accents\n"
     "(status 1 when none does); mutt: their e-mail addresses, as a\n"
     "mail program's query_command answers",
     2, kFindOptions, kAnyNumber, Find},
    {"check",
     "check",
     "counts the cards and the marks; status 1 for a broken file",
     1,
     {},
     0,
     Check},
};

std::string StoppedLine(const std::string& prefix) {
  return prefix + "stopped by " + std::string(EndSignalName()) +
         "; the card file is as it was";
}

// Runs one command and turns each kind of failure into its line and status.
int Guard(const Companion& command, std::vector<std::string_view> args) {
  const std::string prefix = "quillbox: " + std::string(command.name) + ": ";
  try {
    Arguments arguments(command.options, command.most_operands,
                        std::move(args));
    return command.run(arguments);
  } catch (const UsageError& error) {
    Complain(prefix + error.problem);
    Complain("usage: quillbox " + std::string(command.usage));
    return 2;
  } catch (const Stopped&) {
    Complain(StoppedLine(prefix));
  } catch (const FatalError& error) {
    // A read or write given up for the signal failed for that reason.
    Complain(EndSignalReceived() ? StoppedLine(prefix)
                                 : FailureLine(command.name, error));
  } catch (const std::bad_alloc&) {
    Complain(prefix + "out of memory");
  } catch (const std::exception& error) {
    Complain(prefix + error.what());
  }
  return command.failure_status;
}

// A usage line too long for the help goes on under its first argument; a
// bracketed group is never broken.
void AppendWrapped(std::string_view usage, std::string& out) {
  constexpr size_t kWidth = 72;
  std::string line = "  quillbox ";
  const size_t indent = line.size() + usage.find(' ') + 1;
  bool first = true;
  while (!usage.empty()) {
    size_t end = usage.front() == '[' ? usage.find(']') + 1 : usage.find(' ');
    end = std::min(end, usage.size());
    const std::string_view word = usage.substr(0, end);
    usage.remove_prefix(std::min(usage.size(), end + 1));
    if (!first && line.size() + 1 + word.size() > kWidth) {
      out += line + '\n';
      line.assign(indent, ' ');
    } else if (!first) {
      line += ' ';
    }
    line += word;
    first = false;
  }
  out += line + '\n';
}

std::string CompanionHelpText() {
  std::string text = "\nCommands (no terminal needed; see quillbox(1)):\n";
  for (const Companion& command : kCompanions) {
    AppendWrapped(command.usage, text);
    std::string_view help = command.help;
    while (!help.empty()) {
      size_t cut = help.find('\n');
      text += "      ";
      text += help.substr(0, cut);
      text += '\n';
      help.remove_prefix(cut == std::string_view::npos ? help.size() : cut + 1);
    }
  }
  return text;
}

}  // namespace

const std::string& CompanionHelp() {
  static const std::string text = CompanionHelpText();
  return text;
}

std::optional<int> RunCompanion(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view word = argv[1];
  for (const Companion& command : kCompanions) {
    if (word == command.name) {
      return Guard(command,
                   std::vector<std::string_view>(argv + 2, argv + argc));
    }
  }
  return std::nullopt;
}

}  // namespace quillbox
