// Owns how the console's colours show on a terminal: PC colour numbers as
// terminal colours, bold, blink and reverse, and the colour pair of each,
// for terminals of 16, of 8 and of no colours.
#ifndef QUILLBOX_PLATFORM_TERMINAL_TERMINAL_COLOURS_H_
#define QUILLBOX_PLATFORM_TERMINAL_TERMINAL_COLOURS_H_

#include "terminal/console.h"

namespace quillbox {

enum class ColourMode { kNone, kEight, kSixteen };

// How a cell's colours show: terminal colours (-1 for none) and attributes.
struct Rendition {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const Rendition&) const = default;
};

// PC colours keep blue in bit 0 and red in bit 2; terminals the other way
// round.
int TerminalColour(int pc_colour);

Rendition RenditionOf(const Cell& cell, ColourMode mode);

// The colour pair that shows `rendition`: with 16 colours every pair has its
// own number from 1 to 128; with 8, 0 to 63 with white on black as 0, the
// terminal's assumed default; with none, 0.
int PairOf(const Rendition& rendition, ColourMode mode);

// The terminal colours of each pair PairOf gives, for setting them up.
struct PairColours {
  int pair;
  int foreground;
  int background;
};
// Every pair of `mode` but pair 0, in no particular order.
template <typename Visit>
void ForEachPair(ColourMode mode, Visit visit) {
  int foregrounds = mode == ColourMode::kSixteen ? 16 : 8;
  if (mode == ColourMode::kNone) return;
  for (int fg = 0; fg < foregrounds; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      Rendition r{fg, bg};
      int pair = PairOf(r, mode);
      if (pair != 0) visit(PairColours{pair, fg, bg});
    }
  }
}

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_TERMINAL_COLOURS_H_
