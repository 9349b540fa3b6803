// The process: arguments, the console's backend, and the one shutdown that
// every end of the program takes.
#include "commands/app.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/browser.h"
#include "commands/browser_keys.h"
#include "companions/command_line.h"
#include "companions/companions.h"
#include "files/errors.h"
#include "files/plain_file.h"
#include "files/record_file.h"
#include "platform/system.h"
#include "store/card_lock.h"
#include "store/card_store.h"
#include "terminal/backends.h"
#include "terminal/console.h"

namespace quillbox {
namespace {

constexpr char kUsage[] =
    "usage: quillbox [--card N | -h | --help | --version] | quillbox "
    "export|import|find|check ...";

constexpr std::string_view kHelpHead =
    "Usage: quillbox [--card N]\n"
    "       quillbox export|import|find|check ...  (the commands below)\n"
    "       quillbox -h | --help | --version\n"
    "A card-file manager for the terminal. The cards live in\n"
    "$QUILLBOX_DRIVE/Tessary/Quillbox.fil ($HOME when QUILLBOX_DRIVE is "
    "unset).\n"
    "The directory Tessary must exist (mkdir ~/Tessary); the card file is\n"
    "created in it when missing. --card N starts the browser at card N.\n"
    "\n"
    "Keys (letters in either case):\n";
constexpr std::string_view kHelpTail =
    "Editing: type over the text; Left and Right move, Backspace blanks,\n"
    "Enter goes to the next field.\n"
    "\n"
    "Keys may also come from standard input; the final screen then goes to\n"
    "standard output. See quillbox(1).\n";

// Writes the help into `out` unless it is null; returns its length. The key
// lines come from the browser's own table, so they cannot drift from it.
constexpr std::size_t WriteHelp(char* out) {
  constexpr std::size_t kTextColumn = 10;
  std::size_t size = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (out != nullptr) out[size] = c;
      ++size;
    }
  };
  put(kHelpHead);
  for (const BrowserKey& row : kBrowserKeys) {
    std::size_t start = size;
    put("  ");
    put(std::string_view(&row.key, 1));
    if (row.alias != 0) {
      put(" or ");
      put(std::string_view(&row.alias, 1));
    }
    while (size - start < kTextColumn) put(" ");
    put(row.help);
    put("\n");
  }
  put(kHelpTail);
  return size;
}

constexpr auto kHelpText = [] {
  std::array<char, WriteHelp(nullptr) + 1> text{};
  WriteHelp(text.data());
  return text;
}();
constexpr const char* kHelp = kHelpText.data();

int Fatal(Console& console, RecordFiles& files, const FatalError& error) {
  try {
    ReportFatalError(console, files, error);
  } catch (const InputEnded&) {
  } catch (const FatalError&) {
  }
  return 1;
}

int Run(int first_card) {
  std::unique_ptr<ConsoleBackend> backend;
  try {
    backend = MakeConsoleBackend();
  } catch (const std::exception& e) {
    Complain(std::string("quillbox: ") + e.what());
    return 1;
  }
  Console console(*backend);
  // Held from before the card file is first opened to the very end: it
  // outlives the files, which let go of a replaced card file through it.
  std::optional<CardLock> lock;
  RecordFiles files;
  int status = 0;
  std::optional<FatalError> fatal;
  try {
    lock.emplace(CardLock::Acquire());
    status = CardBrowser(console, files, &*lock, 0, first_card);
  } catch (const FatalError& error) {
    fatal = error;
  } catch (const std::bad_alloc&) {
    fatal.emplace(ErrorCode::kOutOfMemory, Operation::kConsole);
  } catch (const std::exception& error) {
    // Whatever else went wrong, the terminal is given back the same way.
    fatal.emplace(ErrorCode::kDeviceIoError, Operation::kConsole, 0,
                  std::string(), error.what());
  } catch (...) {
    fatal.emplace(ErrorCode::kDeviceIoError, Operation::kConsole);
  }
  if (fatal) status = Fatal(console, files, *fatal);
  int output_error = console.Shutdown();
  if (output_error == 0 && !console.interactive()) {
    output_error = FinishStandardOutput();
  }
  // Only now is the terminal the user's again.
  if (fatal) Complain(CauseLine(*fatal));
  if (output_error != 0) {
    Complain(OutputFailureLine("the screen", output_error));
    status = 1;
  }
  if (lock) lock->WarnIfUnlocked("quillbox: ");
  return status;
}

// `text` on standard output, as --help and --version give it.
int Print(std::string_view text, std::string_view what) {
  if (int error = FinishStandardOutput(text)) {
    Complain(OutputFailureLine(what, error));
    return 1;
  }
  return 0;
}

// N of --card: from 1 to the number of cards, a short last record counting
// as one.
int CardNumber(const std::vector<std::string_view>& args) {
  if (args.empty()) throw UsageError{"needs a card number"};
  if (args.size() > 1) throw UsageError{ArgumentProblem(args[1])};
  const std::string_view number = args[0];
  int64_t cards = 0;
  if (std::optional<InputFile> file =
          InputFile::OpenSystemPath(kCardFilePath)) {
    cards = (file->Size() + kRecordLength - 1) / kRecordLength;
  }
  int64_t n = 0;
  bool valid = !number.empty() && number.size() <= 10;
  for (char c : number) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) n = n * 10 + (c - '0');
  }
  if (cards == 0) {
    throw UsageError{"'" + std::string(number) +
                     "': the card file holds no cards"};
  }
  if (!valid || n < 1 || n > cards) {
    throw UsageError{"'" + std::string(number) + "' is not a card from 1 to " +
                     std::to_string(cards)};
  }
  return static_cast<int>(n);
}

// quillbox --card N (or --card=N): the browser, its first browsing start at
// card N.
int RunAtCard(const std::vector<std::string_view>& args) {
  int first_card = 1;
  try {
    first_card = CardNumber(args);
  } catch (const UsageError& error) {
    Complain("quillbox: --card: " + error.problem);
    Complain("usage: quillbox --card N");
    return 2;
  } catch (const FatalError& error) {
    Complain(FailureLine("--card", error));
    return 1;
  }
  return Run(first_card);
}

bool IsCard(std::string_view arg) {
  return arg == "--card" || arg.starts_with("--card=");
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }
bool IsVersion(std::string_view arg) { return arg == "--version"; }

// Names the first argument that cannot stand where it is, then the usage.
// An option that fits first comes here only with more after it.
int BadArguments(const std::vector<std::string_view>& args) {
  bool first_fits = IsHelp(args[0]) || IsVersion(args[0]);
  std::string_view wrong = first_fits ? args[1] : args[0];
  Complain("quillbox: " +
           ArgumentProblem(wrong, IsHelp(wrong) || IsVersion(wrong)));
  Complain(kUsage);
  return 2;
}

int RunWith(int argc, char** argv) {
  if (std::optional<int> status = RunCompanion(argc, argv)) return *status;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return Run(1);
  if (IsCard(args[0])) {
    // "--card=N" is "--card N".
    if (args[0] != "--card") args.insert(args.begin() + 1, args[0].substr(7));
    return RunAtCard({args.begin() + 1, args.end()});
  }
  if (args.size() == 1 && IsHelp(args[0])) {
    return Print(std::string(kHelp) + CompanionHelp(), "the help");
  }
  if (args.size() == 1 && IsVersion(args[0])) {
    return Print("quillbox " QUILLBOX_VERSION "\n", "the version");
  }
  return BadArguments(args);
}

}  // namespace

int RunQuillbox(int argc, char** argv) {
  if (!OpenStandardDescriptors()) return 1;
  IgnoreFileSizeSignal();
  int status = RunWith(argc, argv);
  // A line lost on standard error is a failure gone unreported otherwise.
  return status == 0 && ComplaintLost() ? 1 : status;
}

}  // namespace quillbox
