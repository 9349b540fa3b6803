// The console's colours as a terminal shows them.
#include "terminal/terminal_colours.h"

namespace quillbox {

int TerminalColour(int pc) {
  // Bits 1 and 3 stay, bits 0 and 2 change places: 1 becomes 4, and 12 becomes 9.
  return (pc & 0x0A) | ((pc & 1) << 2) | ((pc >> 2) & 1);
}

Rendition RenditionOf(const Cell& cell, ColourMode mode) {
  Rendition r;
  int fg = cell.foreground & 15;
  int bg = cell.background & 7;
  // A foreground of 16 or more blinks and its low four bits are the colour: 30 is a blinking 14,
  // which with eight colours shows as bold 3.
  r.blink = cell.foreground >= 16;
  switch (mode) {
    case ColourMode::kSixteen:
      r.foreground = TerminalColour(fg);
      r.background = TerminalColour(bg);
      break;
    case ColourMode::kEight:
      r.foreground = TerminalColour(fg & 7);
      r.background = TerminalColour(bg);
      r.bold = fg >= 8;
      break;
    case ColourMode::kNone:
      r.bold = fg >= 8;
      r.reverse = bg != 0;
      break;
  }
  return r;
}

int PairOf(const Rendition& r, ColourMode mode) {
  switch (mode) {
    case ColourMode::kSixteen:
      return 1 + r.foreground * 8 + r.background;
    case ColourMode::kEight:
      // The XOR turns foreground 7 into 0, so 7 on 0 lands on pair 0, and 1 on 0 on pair 48.
      return ((r.foreground ^ 7) << 3) | r.background;
    case ColourMode::kNone:
      break;
  }
  return 0;
}

}  // namespace quillbox
