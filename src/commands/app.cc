// The process: arguments, the console's backend, and the one shutdown that
// every end of the program takes.
#include "commands/app.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "commands/browser.h"
#include "commands/browser_keys.h"
#include "platform/backends.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/record_file.h"
#include "platform/system.h"

namespace quillbox {
namespace {

constexpr std::string_view kHelpHead =
    "Usage: quillbox [--help | --version]\n"
    "A card-file manager for the terminal. The cards live in\n"
    "$QUILLBOX_DRIVE/Tessary/Quillbox.fil ($HOME when QUILLBOX_DRIVE is "
    "unset).\n"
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

int Run() {
  std::unique_ptr<ConsoleBackend> backend;
  try {
    backend = MakeConsoleBackend();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillbox: %s\n", e.what());
    return 1;
  }
  Console console(*backend);
  RecordFiles files;
  int status = 0;
  try {
    CardBrowser(console, files, 0);
  } catch (const ProgramEnd& end) {
    status = end.status();
  } catch (const FatalError& error) {
    status = Fatal(console, files, error);
  } catch (const std::bad_alloc&) {
    status = Fatal(console, files,
                   FatalError(ErrorCode::kOutOfMemory, Operation::kConsole));
  }
  console.Shutdown();
  return status;
}

}  // namespace

int RunQuillbox(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("quillbox %s\n", QUILLBOX_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "usage: quillbox [--help | --version]\n");
    return 2;
  }
  return Run();
}

}  // namespace quillbox
