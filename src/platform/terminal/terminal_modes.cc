// The terminal's modes while the program runs.
#include "terminal/terminal_modes.h"

#include <string>
#include <string_view>

namespace quillbox {
namespace {

// xterm's own alternateScroll setting is saved and put back; bracketed
// paste has no setting worth saving.
constexpr char kAskPaste[] = "\x1b[?2004h";
constexpr char kEndPaste[] = "\x1b[?2004l";
constexpr char kAskNoWheelArrows[] = "\x1b[?1007s\x1b[?1007l";
constexpr char kRestoreWheel[] = "\x1b[?1007r";
constexpr char kPushKittyKeys[] = "\x1b[>1u";
constexpr char kPopKittyKeys[] = "\x1b[<u";
constexpr char kAskEscapeForMeta[] = "\x1b[?1036s\x1b[?1036h";
constexpr char kRestoreMeta[] = "\x1b[?1036r";
// Button presses with SGR coordinates: the wheel's notches come as reports.
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

}  // namespace

TerminalModes ModesFor(std::string_view term, bool kitty_answered) {
  bool kitty = term == "xterm-kitty" || kitty_answered;
  TerminalModes modes;
  modes.kitty_keys = kitty_answered;
  modes.escape_for_meta = term.starts_with("xterm") && !kitty;
  modes.wheel_sends_arrows = kitty;
  return modes;
}

std::string StartModes(const TerminalModes& modes) {
  std::string out = std::string(kAskPaste) + kAskNoWheelArrows;
  if (modes.kitty_keys) out += kPushKittyKeys;
  if (modes.escape_for_meta) out += kAskEscapeForMeta;
  return out;
}

std::string EndModes(const TerminalModes& modes) {
  std::string out;
  if (modes.wheel_sends_arrows) out += kMouseOff;
  if (modes.escape_for_meta) out += kRestoreMeta;
  if (modes.kitty_keys) out += kPopKittyKeys;
  return out + kRestoreWheel + kEndPaste;
}

std::string FieldMouse(const TerminalModes& modes, bool on) {
  if (!modes.wheel_sends_arrows) return "";
  return on ? kMouseOn : kMouseOff;
}

}  // namespace quillbox
