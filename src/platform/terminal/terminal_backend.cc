// The terminal backend: the grid on ncursesw, keys read from the terminal by
// the program itself (curses never splits them), idling in ppoll, and giving
// the terminal back with the final screen still painted.
#include <curses.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "files/errors.h"
#include "terminal/backends.h"
#include "terminal/clock.h"
#include "terminal/console.h"
#include "terminal/fatal_signals.h"
#include "terminal/glyph_stand_ins.h"
#include "terminal/input_charset.h"
#include "terminal/key_reader.h"
#include "terminal/keys.h"
#include "terminal/locale_glyphs.h"
#include "terminal/signals.h"
#include "terminal/terminal_colours.h"
#include "terminal/terminal_modes.h"
#include "terminal/terminal_output.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

attr_t AttributesOf(const Rendition& r) {
  attr_t attrs = A_NORMAL;
  if (r.bold) attrs |= A_BOLD;
  if (r.blink) attrs |= A_BLINK;
  if (r.reverse) attrs |= A_REVERSE;
  return attrs;
}

// NO_COLOR set and not empty asks for a screen without colours.
bool ColoursRefused() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && no_color[0] != '\0';
}

// Bytes of 128 and more come through whole.
void EightBitInput() {
  termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);
  modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  def_prog_mode();  // what curses puts back after a suspend
}

std::string TerminalType() {
  const char* term = std::getenv("TERM");
  return term != nullptr ? term : "";
}

// What a window too small shows in a line of `columns`: shortened as it
// must be, the sizes last to go.
std::string SizeNotice(int columns, int rows) {
  const std::string now = std::to_string(columns) + "x" + std::to_string(rows);
  for (const std::string& notice :
       {"Quillboxes needs an 80x25 terminal (now " + now + ")",
        "Needs 80x25 (now " + now + ")", "80x25 (now " + now + ")"}) {
    if (static_cast<int>(notice.size()) <= columns) return notice;
  }
  return ("80x25/" + now).substr(0, std::max(columns, 0));
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::optional<Key> TakeKey(KeyWait wait) override;
  void WaitForInput(const ScreenState& screen, KeyWait wait) override;
  void OnOutput(const ScreenState& screen) override;
  void Show(const ScreenState& screen) override { Present(screen); }
  void Beep() override { beep(); }
  void SetFieldOpen(bool open) override;
  bool interactive() const override { return true; }
  void DiscardTypeahead() override { keys_->Discard(); }
  void Shutdown(const ScreenState& screen) override;

 private:
  void StartCurses();
  void StartColours();
  void FollowResize();
  void Present(const ScreenState& screen);
  void PaintCell(int y, int x, const Cell& cell);
  void PaintSizeNotice(int y);

  void AskModes();
  void RestoreModes();

  std::optional<KeyReader> keys_;
  TerminalModes modes_;
  bool modes_asked_ = false;
  termios saved_modes_;
  bool have_saved_modes_ = false;
  std::optional<LocaleGlyphs> glyphs_;
  ColourMode colour_mode_ = ColourMode::kNone;
  std::array<Cell, kScreenRows * kScreenColumns> shown_;
  bool shown_valid_ = false;
  bool repaint_all_ = true;
  bool cursor_shown_ = false;
  int cursor_y_ = -1;
  int cursor_x_ = -1;
  int64_t last_present_ms_ = 0;
  bool shut_down_ = false;
};

TerminalBackend::TerminalBackend() {
  // Before newterm: curses only catches these where nobody else does.
  InstallEndSignalHandlers();
  InstallResizeHandler();
  have_saved_modes_ = tcgetattr(STDIN_FILENO, &saved_modes_) == 0;
  std::setlocale(LC_ALL, "");
  glyphs_.emplace(nl_langinfo(CODESET));
  keys_.emplace(STDIN_FILENO, InputCharset::ForCodeset(nl_langinfo(CODESET)));
  StartCurses();
  StartColours();
  AskModes();
  InstallFatalSignalRestore(STDOUT_FILENO, TerminalReset() + EndModes(modes_),
                            STDIN_FILENO,
                            have_saved_modes_ ? &saved_modes_ : nullptr);
}

void TerminalBackend::StartCurses() {
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type \"") +
                             (term ? term : "") +
                             "\"; set TERM to one terminfo knows");
  }
  // Without cursor addressing only the title would ever show.
  const char* cup = tigetstr("cup");
  if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
    endwin();
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("the terminal type '") +
                             (term ? term : "") +
                             "' cannot show the card screen");
  }
  // Raw, so that Ctrl+C and Ctrl+Z are keys. Curses sends no key codes: the
  // decoder reads the keypad in either mode. No meta(): its "meta on" string
  // makes xterm send Alt+key as one byte with the top bit set instead of
  // Escape and the key; eight-bit input is the terminal driver's part.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  EightBitInput();
  // An update cut short by a waiting key would make the screen depend on
  // typing speed.
  typeahead(-1);
  curs_set(0);
  leaveok(stdscr, TRUE);
}

TerminalBackend::~TerminalBackend() {
  if (!shut_down_) {
    RemoveFatalSignalRestore();
    endwin();
    RestoreModes();
  }
}

// Raw and without echo already, so that the answer is read and not shown.
void TerminalBackend::AskModes() {
  std::fflush(stdout);
  WriteToTerminal(STDOUT_FILENO, kKittyQuery);
  bool kitty = keys_->AwaitKittyAnswer(kKittyQueryTimeoutMs);
  if (kitty) keys_->UseKittyKeys();
  modes_ = ModesFor(TerminalType(), kitty);
  WriteToTerminal(STDOUT_FILENO, StartModes(modes_));
  modes_asked_ = true;
}

void TerminalBackend::RestoreModes() {
  if (!modes_asked_) return;
  modes_asked_ = false;
  WriteToTerminal(STDOUT_FILENO, EndModes(modes_));
}

void TerminalBackend::SetFieldOpen(bool open) {
  if (modes_asked_) WriteToTerminal(STDOUT_FILENO, FieldMouse(modes_, open));
}

void TerminalBackend::StartColours() {
  if (ColoursRefused() || !has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colour_mode_ = ColourMode::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_mode_ = ColourMode::kEight;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  } else {
    return;
  }
  ForEachPair(colour_mode_, [](const PairColours& p) {
    init_pair(static_cast<short>(p.pair), static_cast<short>(p.foreground),
              static_cast<short>(p.background));
  });
}

void TerminalBackend::FollowResize() {
  if (!TakeResize()) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  repaint_all_ = true;
}

std::optional<Key> TerminalBackend::TakeKey(KeyWait wait) {
  if (EndSignalReceived()) return std::nullopt;  // the next wait ends it
  return keys_->Next(wait);
}

void TerminalBackend::WaitForInput(const ScreenState& screen, KeyWait wait) {
  if (EndSignalReceived() || keys_->exhausted()) throw InputEnded();
  FollowResize();
  Present(screen);
  keys_->Wait(wait);
  if (EndSignalReceived()) throw InputEnded();
  FollowResize();
}

void TerminalBackend::OnOutput(const ScreenState& screen) {
  if (MonotonicMs() - last_present_ms_ < kPresentIntervalMs) return;
  Present(screen);
}

void TerminalBackend::PaintCell(int y, int x, const Cell& cell) {
  Rendition r = RenditionOf(cell, colour_mode_);
  short pair = static_cast<short>(PairOf(r, colour_mode_));
  attr_t attrs = AttributesOf(r);
  if (!glyphs_->Bytes(cell.glyph).empty()) {
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.glyph)),
                        L'\0'};
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &shown);
    return;
  }
  char line = LineDrawingStandIn(cell.glyph);
  chtype glyph = line != 0
                     ? NCURSES_ACS(line)
                     : static_cast<unsigned char>(AsciiStandIn(cell.glyph));
  mvwaddch(stdscr, y, x, glyph | attrs | COLOR_PAIR(pair));
}

void TerminalBackend::PaintSizeNotice(int y) {
  std::string notice = SizeNotice(COLS, LINES);
  for (size_t x = 0; x < notice.size(); ++x) {
    PaintCell(y, static_cast<int>(x),
              Cell{static_cast<uint8_t>(notice[x]), colour::kBrightWhite,
                   colour::kRed});
  }
}

void TerminalBackend::Present(const ScreenState& screen) {
  last_present_ms_ = MonotonicMs();
  bool changed = false;
  bool small = LINES < kScreenRows || COLS < kScreenColumns;
  int notice_y = small ? std::min(LINES - 1, kScreenRows) : -1;
  int rows = std::min(LINES, kScreenRows);
  if (small && notice_y < kScreenRows) rows = notice_y;
  int cols = std::min(COLS, kScreenColumns);

  if (repaint_all_) {
    werase(stdscr);
    shown_valid_ = false;
    if (small) PaintSizeNotice(notice_y);
    repaint_all_ = false;
    changed = true;
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const Cell& cell = screen.grid.at(y + 1, x + 1);
      Cell& shown = shown_[y * kScreenColumns + x];
      if (shown_valid_ && shown == cell) continue;
      PaintCell(y, x, cell);
      shown = cell;
      changed = true;
    }
  }
  shown_valid_ = true;

  if (screen.cursor_visible != cursor_shown_) {
    curs_set(screen.cursor_visible ? 1 : 0);
    leaveok(stdscr, screen.cursor_visible ? FALSE : TRUE);
    cursor_shown_ = screen.cursor_visible;
    changed = true;
  }
  if (cursor_shown_) {
    int y = std::clamp(screen.row - 1, 0, std::max(LINES - 1, 0));
    int x = std::clamp(screen.column - 1, 0, std::max(cols - 1, 0));
    wmove(stdscr, y, x);
    if (y != cursor_y_ || x != cursor_x_) changed = true;
    cursor_y_ = y;
    cursor_x_ = x;
  }
  if (!changed) return;
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::Shutdown(const ScreenState& screen) {
  if (shut_down_) return;
  shut_down_ = true;
  RemoveFatalSignalRestore();
  // After a hang-up nothing is painted: the terminal is gone.
  if (!HangUpReceived()) {
    endwin();
    WriteToTerminal(STDOUT_FILENO,
                    FinalScreen(screen, colour_mode_, *glyphs_, LINES, COLS));
    RestoreModes();
  }
  if (have_saved_modes_) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes_);
}

}  // namespace

std::unique_ptr<ConsoleBackend> MakeTerminalBackend() {
  return std::make_unique<TerminalBackend>();
}

}  // namespace quillbox
