// Owns the program as a process: its arguments, the console it runs on, and
// the one way out that every end takes.
#ifndef QUILLBOX_COMMANDS_APP_H_
#define QUILLBOX_COMMANDS_APP_H_

namespace quillbox {

// Runs the program and returns its exit status.
int RunQuillbox(int argc, char** argv);

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_APP_H_
