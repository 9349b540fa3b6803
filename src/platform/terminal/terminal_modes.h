// Owns what the program asks of the terminal beyond curses, and how each
// request is undone: bracketed paste, the wheel not sent as arrow keys,
// kitty's keys, Escape on Meta, and mouse reports while a field is open.
#ifndef QUILLBOX_PLATFORM_TERMINAL_TERMINAL_MODES_H_
#define QUILLBOX_PLATFORM_TERMINAL_TERMINAL_MODES_H_

#include <string>
#include <string_view>

namespace quillbox {

// kitty's query, and a request that every terminal answers, so that the
// wait for an answer ends as soon as the terminal has spoken.
inline constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
// How long a terminal may take to answer it.
inline constexpr int kKittyQueryTimeoutMs = 200;

struct TerminalModes {
  // kitty's keys (flag 1: Escape and Alt keys as CSI ... u).
  bool kitty_keys = false;
  // xterm's Escape on Meta (mode 1036); kitty does not know it.
  bool escape_for_meta = false;
  // The terminal turns the wheel into arrow keys whatever it is told, so
  // an open field asks for mouse reports instead.
  bool wheel_sends_arrows = false;
};

// The modes for a terminal of type `term` that did or did not answer
// kitty's query.
TerminalModes ModesFor(std::string_view term, bool kitty_answered);

// What asks for `modes`, and what gives the terminal its own back.
std::string StartModes(const TerminalModes& modes);
std::string EndModes(const TerminalModes& modes);
// Mouse reports on or off, where the wheel would send arrow keys; empty
// elsewhere.
std::string FieldMouse(const TerminalModes& modes, bool on);

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_TERMINAL_MODES_H_
