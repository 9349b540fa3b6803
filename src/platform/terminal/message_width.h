// Owns the width that messages on standard error are wrapped to.
#ifndef QUILLBOX_PLATFORM_TERMINAL_MESSAGE_WIDTH_H_
#define QUILLBOX_PLATFORM_TERMINAL_MESSAGE_WIDTH_H_

namespace quillbox {

// $COLUMNS where it is a width, else the width of the terminal on standard
// error, else 80.
int MessageWidth();

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_MESSAGE_WIDTH_H_
