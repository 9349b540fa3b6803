// The process: arguments, the console's backend, and the one shutdown that
// every end of the program takes.
#include "commands/app.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "commands/browser.h"
#include "commands/companions.h"
#include "platform/backends.h"
#include "platform/card_lock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/record_file.h"
#include "platform/system.h"

namespace quillbox {
namespace {

constexpr char kHelp[] =
    "Usage: quillbox [--help | --version]\n"
    "A card-file manager for the terminal. The cards live in\n"
    "$QUILLBOX_DRIVE/Tessary/Quillbox.fil ($HOME when QUILLBOX_DRIVE is "
    "unset).\n"
    "\n"
    "Keys:\n"
    "  = or +  next card          -  previous card\n"
    "  A       add a card         E  edit the card\n"
    "  C       clear the card     M  mark for deletion   R  recall (unmark)\n"
    "  L       list all cards     P  pack (drop marked)  S  sort by heading, "
    "then end\n"
    "  Q       quit (every change is already saved)\n"
    "Editing: type over the text; Left and Right move, Backspace blanks,\n"
    "Enter goes to the next field.\n"
    "\n"
    "Keys may also come from standard input; the final screen then goes to\n"
    "standard output. See quillbox(1).\n";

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
    std::fprintf(stderr, "quillbox: %s\n", e.what());
    return 1;
  }
  Console console(*backend);
  RecordFiles files;
  // Held from before the card file is first opened to the very end.
  std::optional<CardLock> lock;
  int status = 0;
  try {
    lock.emplace(CardLock::Acquire());
    CardBrowser(console, files, 0, first_card);
  } catch (const ProgramEnd& end) {
    status = end.status();
  } catch (const FatalError& error) {
    status = Fatal(console, files, error);
  } catch (const std::bad_alloc&) {
    status = Fatal(console, files,
                   FatalError(ErrorCode::kOutOfMemory, Operation::kConsole));
  }
  console.Shutdown();
  if (lock && !lock->locked()) {
    std::fputs(
        "quillbox: worked without a lock on the card file: its file system "
        "cannot lock\n",
        stderr);
  }
  return status;
}

}  // namespace

int RunQuillbox(int argc, char** argv) {
  if (!OpenStandardDescriptors()) return 1;
  if (std::optional<int> status = RunCompanion(argc, argv, Run)) return *status;
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kHelp, stdout);
    std::fputs(kCompanionHelp, stdout);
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
  return Run(1);
}

}  // namespace quillbox
