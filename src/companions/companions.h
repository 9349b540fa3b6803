// Owns the commands that run beside the card browser, without a terminal:
// export, import, find and check, and starting the browser at a card.
#ifndef QUILLBOX_COMPANIONS_COMPANIONS_H_
#define QUILLBOX_COMPANIONS_COMPANIONS_H_

#include <functional>
#include <optional>
#include <string>

namespace quillbox {

// The --help lines that describe them.
const std::string& CompanionHelp();

// When `argv` names a companion command (or --card), runs it and returns its
// exit status; otherwise nullopt, and the arguments are the browser's own.
// `run_browser` runs the browser with its first browsing start at a card.
std::optional<int> RunCompanion(
    int argc, char** argv,
    const std::function<int(int first_card)>& run_browser);

}  // namespace quillbox

#endif  // QUILLBOX_COMPANIONS_COMPANIONS_H_
