// Owns the commands that run beside the card browser, without a terminal:
// export, import, find and check.
#ifndef QUILLBOX_COMPANIONS_COMPANIONS_H_
#define QUILLBOX_COMPANIONS_COMPANIONS_H_

#include <optional>
#include <string>

namespace quillbox {

// The --help lines that describe them.
const std::string& CompanionHelp();

// When `argv` names a companion command, runs it and returns its exit
// status; otherwise nullopt, and the arguments are the browser's own.
std::optional<int> RunCompanion(int argc, char** argv);

}  // namespace quillbox

#endif  // QUILLBOX_COMPANIONS_COMPANIONS_H_
