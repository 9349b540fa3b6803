// Terminfo strings, and the screens painted with them.
#include "terminal/terminal_output.h"

#include <curses.h>
#include <term.h>  // tputs
// A capability macro of term.h, and a field of ScreenState.
#undef cursor_visible

#include <algorithm>
#include <optional>
#include <string_view>

#include "files/descriptor_io.h"
#include "terminal/glyph_stand_ins.h"

namespace quillbox {
namespace {

// A terminfo string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// tputs writes through a plain function; this is where it lands.
std::string* tputs_sink = nullptr;

int SinkChar(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

void Emit(std::string& out, const char* capability) {
  if (capability == nullptr) return;
  tputs_sink = &out;
  tputs(capability, 1, SinkChar);
  tputs_sink = nullptr;
}

}  // namespace

std::string FinalScreen(const ScreenState& screen, ColourMode mode,
                        const LocaleGlyphs& glyphs, int terminal_rows,
                        int terminal_columns) {
  std::string out;
  const char* sgr0 = Capability("sgr0");
  const char* setaf = Capability("setaf");
  const char* setab = Capability("setab");
  const char* bold = Capability("bold");
  const char* blink = Capability("blink");
  const char* reverse = Capability("rev");
  const char* cup = Capability("cup");
  Emit(out, sgr0);
  Emit(out, Capability("clear"));
  int rows = std::min(terminal_rows, kScreenRows);
  int cols = std::min(terminal_columns, kScreenColumns);
  // Where a write into the last column wraps at once, the bottom-right
  // corner of the terminal would scroll it.
  bool corner_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0 &&
                        rows == terminal_rows && cols == terminal_columns;
  for (int y = 0; y < rows; ++y) {
    if (cup != nullptr) {
      Emit(out, tiparm(cup, y, 0));
    } else if (y > 0) {
      out += "\r\n";
    }
    std::optional<Rendition> current;
    for (int x = 0; x < cols; ++x) {
      if (corner_scrolls && y == rows - 1 && x == cols - 1) break;
      const Cell& cell = screen.grid.at(y + 1, x + 1);
      Rendition r = RenditionOf(cell, mode);
      if (r != current) {
        Emit(out, sgr0);
        if (r.bold) Emit(out, bold);
        if (r.blink) Emit(out, blink);
        if (r.reverse) Emit(out, reverse);
        if (r.foreground >= 0 && setaf) Emit(out, tiparm(setaf, r.foreground));
        if (r.background >= 0 && setab) Emit(out, tiparm(setab, r.background));
        current = r;
      }
      std::string_view glyph = glyphs.Bytes(cell.glyph);
      if (glyph.empty()) {
        out += AsciiStandIn(cell.glyph);
      } else {
        out += glyph;
      }
    }
  }
  Emit(out, sgr0);
  if (cup != nullptr && rows > 0) {
    int y = std::clamp(screen.row - 1, 0, rows - 1);
    int x = std::clamp(screen.column - 1, 0, std::max(cols - 1, 0));
    Emit(out, tiparm(cup, y, x));
  }
  Emit(out, Capability("cnorm"));
  return out;
}

std::string TerminalReset() {
  std::string reset;
  for (const char* name : {"sgr0", "op", "cnorm", "rmcup"}) {
    Emit(reset, Capability(name));
  }
  return reset;
}

void WriteToTerminal(int fd, const std::string& bytes) {
  // A terminal that is gone takes nothing, and there is no one to tell.
  WriteAll(fd, bytes);
}

}  // namespace quillbox
