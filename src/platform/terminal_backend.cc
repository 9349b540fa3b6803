// The terminal backend: the grid on ncursesw, keys from curses, idling in
// poll(2), and giving the terminal back with the final screen still painted.
#include <curses.h>
#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>  // tputs
// A capability macro of term.h, and a field of ScreenState.
#undef cursor_visible
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/backends.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/errors.h"
#include "platform/keys.h"
#include "platform/signals.h"

namespace quillbox {
namespace {

constexpr int64_t kPresentIntervalMs = 33;

int64_t NowMs() {
  // The monotonic clock does not jump when the wall clock is set, so the interval in OnOutput
  // stays true.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// PC colours keep blue in bit 0 and red in bit 2; curses the other way round.
int CursesColour(int pc) {
  // The mask 0x0A keeps green (bit 1) and bright (bit 3) in place while bits 0 and 2 change
  // places. PC 1, blue, becomes 4; PC 12, bright red, becomes 8 | 1 = 9.
  return (pc & 0x0A) | ((pc & 1) << 2) | ((pc >> 2) & 1);
}

enum class ColourMode { kNone, kEight, kSixteen };

// How a cell's colours show: curses colours (-1 for none) and attributes.
struct Rendition {
  // Stays -1 when the mode is kNone, and FinalScreen then sends no colour string.
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // FinalScreen compares renditions to send new attributes only where they change along a row.
  bool operator==(const Rendition&) const = default;
};

// The foreground carries three things: bits 0 to 2 the colour, bit 3 bright, and 16 or more means
// blink. A foreground of 28 with eight colours is 16 + 12, so it blinks, is bold because 12 >= 8,
// and is drawn in CursesColour(4) = 1, red. Without colours, bright still shows as bold, and any
// background but black shows as reverse.
Rendition RenditionOf(const Cell& cell, ColourMode mode) {
  Rendition r;
  int fg = cell.foreground & 15;
  r.blink = cell.foreground >= 16;
  switch (mode) {
    case ColourMode::kSixteen:
      r.foreground = CursesColour(fg);
      r.background = CursesColour(cell.background & 7);
      break;
    case ColourMode::kEight:
      r.foreground = CursesColour(fg & 7);
      r.background = CursesColour(cell.background & 7);
      r.bold = fg >= 8;
      break;
    case ColourMode::kNone:
      r.bold = fg >= 8;
      r.reverse = (cell.background & 7) != 0;
      break;
  }
  return r;
}

// With 16 colours every pair has its own number from 1; with 8, white on
// black is pair 0, the terminal's assumed default.
short PairOf(const Rendition& r, ColourMode mode) {
  switch (mode) {
    case ColourMode::kSixteen:
      // Runs from 1 to 1 + 15 * 8 + 7 = 128, so pair 0 is left alone. StartColours has to number
      // its pairs by the same formula.
      return static_cast<short>(1 + r.foreground * 8 + r.background);
    case ColourMode::kEight:
      // The XOR turns white, 7, into 0, so white on black lands on pair 0; red on black is (1 ^ 7)
      // << 3 = 48. StartColours repeats this formula, and the two must change together.
      return static_cast<short>(((r.foreground ^ 7) << 3) | r.background);
    case ColourMode::kNone:
      break;
  }
  return 0;
}

attr_t AttributesOf(const Rendition& r) {
  attr_t attrs = A_NORMAL;
  if (r.bold) attrs |= A_BOLD;
  if (r.blink) attrs |= A_BLINK;
  if (r.reverse) attrs |= A_REVERSE;
  return attrs;
}

// ASCII look-alikes for terminals that cannot show the glyphs.
constexpr char kStandIns[] =
    " oO****.#o#*****><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--%%!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
// One character for each of the 256 bytes and the closing NUL, so a uint8_t index cannot run past
// the table.
static_assert(sizeof(kStandIns) == 257);

// Which way the lines of box-drawing bytes 179 to 218 run.
enum : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
// The index is the byte less 179, and each entry ORs the directions its lines take. Byte 179 reads
// entry 0, which is 3, kUp | kDown, and so becomes a vertical line.
constexpr uint8_t kBoxLines[40] = {
    3,  7, 7,  7,  6,  6,  7,  3,  6,  5,  5,  5,  6, 9, 13, 14, 11, 12, 15, 11,
    11, 9, 10, 13, 14, 11, 12, 15, 13, 13, 14, 14, 9, 9, 10, 10, 15, 15, 5,  10,
};

// The glyph of `byte` in the terminal's line-drawing set, else its stand-in.
chtype NarrowGlyph(uint8_t byte) {
  // Curses has single lines only here, so double and mixed box characters fall together with the
  // single ones that run the same ways. The ACS_ names look into a map that curses fills when it
  // starts, so this must not run before newterm.
  if (byte >= 179 && byte <= 218) {
    switch (kBoxLines[byte - 179]) {
      case kUp | kDown:
        return ACS_VLINE;
      case kLeft | kRight:
        return ACS_HLINE;
      case kDown | kRight:
        return ACS_ULCORNER;
      case kDown | kLeft:
        return ACS_URCORNER;
      case kUp | kRight:
        return ACS_LLCORNER;
      case kUp | kLeft:
        return ACS_LRCORNER;
      case kUp | kDown | kRight:
        return ACS_LTEE;
      case kUp | kDown | kLeft:
        return ACS_RTEE;
      case kDown | kLeft | kRight:
        return ACS_TTEE;
      case kUp | kLeft | kRight:
        return ACS_BTEE;
      default:
        // Of the values in kBoxLines only 15, lines in all four directions, gets here.
        return ACS_PLUS;
    }
  }
  switch (byte) {
    case 4:
      return ACS_DIAMOND;
    case 7:
    case 249:
    case 250:
      return ACS_BULLET;
    case 16:
    case 26:
      return ACS_RARROW;
    case 17:
    case 27:
      return ACS_LARROW;
    case 24:
    case 30:
      return ACS_UARROW;
    case 25:
    case 31:
      return ACS_DARROW;
    case 156:
      return ACS_STERLING;
    case 176:
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
      return ACS_BLOCK;
    case 227:
      return ACS_PI;
    case 241:
      return ACS_PLMINUS;
    case 242:
      return ACS_GEQUAL;
    case 243:
      return ACS_LEQUAL;
    case 248:
      return ACS_DEGREE;
    default:
      // The cast stops a negative char from spreading its sign into the attribute bits of the
      // chtype.
      return static_cast<unsigned char>(kStandIns[byte]);
  }
}

// Gives nothing for codes that have no PC key here; ReadKey then drops them and reads on. The
// keypad corners KEY_A1, KEY_A3, KEY_C1 and KEY_C3 count as Home, Page Up, End and Page Down.
std::optional<Key> KeyFromCode(wint_t code) {
  switch (code) {
    case KEY_UP:
      return Key::Extended(scan::kUp);
    case KEY_DOWN:
      return Key::Extended(scan::kDown);
    case KEY_LEFT:
      return Key::Extended(scan::kLeft);
    case KEY_RIGHT:
      return Key::Extended(scan::kRight);
    case KEY_HOME:
    case KEY_A1:
      return Key::Extended(scan::kHome);
    case KEY_END:
    case KEY_C1:
      return Key::Extended(scan::kEnd);
    case KEY_PPAGE:
    case KEY_A3:
      return Key::Extended(scan::kPageUp);
    case KEY_NPAGE:
    case KEY_C3:
      return Key::Extended(scan::kPageDown);
    case KEY_IC:
      return Key::Extended(scan::kInsert);
    case KEY_DC:
      return Key::Extended(scan::kDelete);
    case KEY_ENTER:
      return Key::Char(kEnter);
    case KEY_BACKSPACE:
      return Key::Char(kBackspace);
    case KEY_F(11):
      return Key::Extended(scan::kF11);
    case KEY_F(12):
      return Key::Extended(scan::kF12);
    default:
      break;
  }
  // Curses numbers its function keys in a row, so F5 gives kF1 + 4. F11 and F12 lie outside this
  // run and are handled in the switch above.
  if (code >= static_cast<wint_t>(KEY_F(1)) &&
      code <= static_cast<wint_t>(KEY_F(10))) {
    return Key::Extended(static_cast<uint8_t>(scan::kF1 + (code - KEY_F(1))));
  }
  return std::nullopt;
}

// Takes a character, not a curses key code. Both line ends mean Enter, and both 8 and 127 mean
// Backspace, since terminals differ in which they send. Other ASCII, Escape and Tab included,
// passes through unchanged; above that, a character without a code page 437 byte gives nothing.
std::optional<Key> KeyFromChar(wint_t c) {
  if (c == '\n' || c == '\r') return Key::Char(kEnter);
  if (c == 127 || c == 8) return Key::Char(kBackspace);
  if (c == 0) return Key::Extended(3);  // Ctrl+@, as the PC gives it
  if (c < 0x80) return Key::Char(static_cast<uint8_t>(c));
  if (std::optional<uint8_t> byte = UnicodeToCp437(c)) return Key::Char(*byte);
  return std::nullopt;
}

// Sequences common terminals send that their terminfo entries may lack.
void DefineMissingKeys() {
  static constexpr struct {
    const char* sequence;
    int code;
  } kKeys[] = {
      {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},    {"\033[C", KEY_RIGHT},
      {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},
      {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},    {"\033[H", KEY_HOME},
      {"\033[F", KEY_END},     {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
      {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},    {"\033[7~", KEY_HOME},
      {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},
      {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},  {"\033OP", KEY_F(1)},
      {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
      {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},  {"\033[13~", KEY_F(3)},
      {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},  {"\033[17~", KEY_F(6)},
      {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)},
      {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
  };
  for (const auto& key : kKeys) {
    // key_defined gives 0 only when nothing is bound to the sequence. It gives a key code when one
    // is, and -1 when the sequence is the start of a longer one, so the terminal's own terminfo
    // bindings win over this table.
    if (key_defined(key.sequence) == 0) define_key(key.sequence, key.code);
  }
}

// A terminfo string capability, or null when the terminal has none.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  // tigetstr returns -1 as a pointer when the name is no string capability and null when the
  // terminal lacks it; both become null, so callers need one test.
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// tputs writes through a plain function; this is where it lands.
std::string* tputs_sink = nullptr;

int SinkChar(int c) {
  tputs_sink->push_back(static_cast<char>(c));
  return c;
}

// Appends the capability to `out` by way of tputs, which also deals with padding marks that a
// plain copy would leave in the text. A null capability adds nothing, so callers can pass
// Capability's result straight in. The sink is one global, so two calls must not overlap.
void Emit(std::string& out, const char* capability) {
  if (capability == nullptr) return;
  tputs_sink = &out;
  tputs(capability, 1, SinkChar);
  tputs_sink = nullptr;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so each round goes on from where the last one
    // stopped.
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that is gone takes nothing
    done += static_cast<size_t>(n);
  }
}

// What a fatal signal needs to give the terminal back: prepared while all is
// well, used with write(2) and tcsetattr only.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
constexpr int kFatalSignalCount = std::size(kFatalSignals);
// A fixed buffer, because a signal handler must not allocate or ask terminfo for strings.
char fatal_reset[1024];
size_t fatal_reset_size = 0;
termios saved_termios;
// Stays false when standard input is no terminal; saved_termios is then never put back.
bool have_saved_termios = false;
struct sigaction previous_fatal_actions[kFatalSignalCount];
bool fatal_handlers_installed = false;

// Sends the prepared reset, restores the terminal settings, and hands the signal back to whatever
// handled it before. It keeps to calls that are allowed inside a signal handler.
void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  ssize_t ignored = write(STDOUT_FILENO, fatal_reset, fatal_reset_size);
  (void)ignored;
  if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    if (kFatalSignals[i] == signal_number) {
      // Must come before the signal is delivered again, or this handler would run once more
      // instead of the earlier action.
      sigaction(signal_number, &previous_fatal_actions[i], nullptr);
    }
  }
  // A fault comes back by itself when the instruction runs again; a signal
  // that was sent has to be sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

// Needs curses started, as the strings come from the current terminal's terminfo entry.
void InstallFatalHandlers() {
  std::string reset;
  for (const char* name : {"sgr0", "op", "rmkx", "cnorm", "rmcup"}) {
    Emit(reset, Capability(name));
  }
  // The reset bytes and their size are in place before the first handler is, so a signal at any
  // later point finds them complete. A reset longer than the buffer is cut at 1024 bytes.
  fatal_reset_size = std::min(reset.size(), sizeof(fatal_reset));
  std::memcpy(fatal_reset, reset.data(), fatal_reset_size);
  struct sigaction action = {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kFatalSignalCount; ++i) {
    sigaction(kFatalSignals[i], &action, &previous_fatal_actions[i]);
  }
  fatal_handlers_installed = true;
}

void RemoveFatalHandlers() {
  // Without this check, a removal with no installation before it would set the signals to zeroed
  // actions.
  if (!fatal_handlers_installed) return;
  for (int i = 0; i < kFatalSignalCount; ++i) {
    sigaction(kFatalSignals[i], &previous_fatal_actions[i], nullptr);
  }
  fatal_handlers_installed = false;
}

// The console on a curses screen. Construction takes the terminal over, Shutdown gives it back
// with the last screen left showing, and the destructor covers the case where Shutdown was not
// called. Not copyable, since it stands for the one terminal of the process.
class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  std::optional<Key> TakeKey() override;
  void WaitForInput(const ScreenState& screen) override;
  void OnOutput(const ScreenState& screen) override;
  // Paints at once, without the interval that OnOutput keeps.
  void Show(const ScreenState& screen) override { Present(screen); }
  void Beep() override { beep(); }
  bool interactive() const override { return true; }
  void DiscardTypeahead() override;
  void Shutdown(const ScreenState& screen) override;

 private:
  void StartColours();
  std::optional<Key> ReadKey();
  void Present(const ScreenState& screen);
  void PaintCell(int y, int x, const Cell& cell);
  void PaintSizeNotice(int y);
  std::string FinalScreen(const ScreenState& screen) const;

  bool utf8_ = false;
  ColourMode colour_mode_ = ColourMode::kNone;
  // One key read ahead by WaitForInput to learn whether to sleep; TakeKey hands it out first.
  std::optional<Key> pending_;
  // The cells as last painted, row by row and always kScreenColumns wide. They mean something only
  // while shown_valid_ is true.
  std::array<Cell, kScreenRows * kScreenColumns> shown_;
  bool shown_valid_ = false;
  // Starts true so that the first Present paints everything; KEY_RESIZE sets it again.
  bool repaint_all_ = true;
  // Agrees with the curs_set(0) and leaveok in the constructor; Present touches the cursor's
  // visibility only when the screen differs from this.
  bool cursor_shown_ = false;
  int cursor_y_ = -1;
  int cursor_x_ = -1;
  int64_t last_present_ms_ = 0;
  bool shut_down_ = false;
};

TerminalBackend::TerminalBackend() {
  // Before newterm: curses only catches SIGTERM where nobody else does.
  InstallEndSignalHandlers();
  // Taken before newterm, as curses changes these settings.
  have_saved_termios = tcgetattr(STDIN_FILENO, &saved_termios) == 0;
  // Must come before nl_langinfo and newterm, since both the codeset and the way ncursesw encodes
  // characters follow the locale.
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Unlike initscr, which ends the program on failure, newterm returns null and leaves room for an
  // exception with a useful message.
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type \"") +
                             (term ? term : "") +
                             "\"; set TERM to one terminfo knows");
  }
  // Ctrl+C, Ctrl+Z and the like arrive as keys instead of raising signals.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // Reading must return ERR at once when no key waits: ReadKey ends on it, and the sleeping is
  // left to WaitForInput.
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  // An update cut short by a waiting key would make the screen depend on
  // typing speed.
  typeahead(-1);
  // How long curses waits after an Escape byte to tell the key alone from the start of a sequence.
  set_escdelay(static_cast<int>(KeyDecoder::kEscapeDelayMs));
  curs_set(0);
  leaveok(stdscr, TRUE);
  DefineMissingKeys();
  StartColours();
  InstallFatalHandlers();
}

TerminalBackend::~TerminalBackend() {
  // After Shutdown the handlers are gone and curses has ended; a second endwin could disturb the
  // final screen.
  if (!shut_down_) {
    RemoveFatalHandlers();
    endwin();
  }
}

void TerminalBackend::StartColours() {
  // Leaves the mode at kNone, so cells show by bold, blink and reverse alone.
  if (!has_colors() || start_color() == ERR) return;
  // Pairs are numbered up to 128, so 128 pairs, 0 to 127, would be one too few.
  if (COLORS >= 16 && COLOR_PAIRS > 128) {
    colour_mode_ = ColourMode::kSixteen;
    for (short fg = 0; fg < 16; ++fg) {
      for (short bg = 0; bg < 8; ++bg) init_pair(1 + fg * 8 + bg, fg, bg);
    }
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_mode_ = ColourMode::kEight;
    // Makes pair 0 white on black, which PairOf counts on; init_pair cannot set pair 0, hence the
    // test in the loop.
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (short fg = 0; fg < 8; ++fg) {
      for (short bg = 0; bg < 8; ++bg) {
        short pair = static_cast<short>(((fg ^ 7) << 3) | bg);
        if (pair != 0) init_pair(pair, fg, bg);
      }
    }
  }
}

std::optional<Key> TerminalBackend::TakeKey() {
  // The key read ahead is older than anything curses still holds, so it goes first to keep the
  // typed order.
  if (pending_) {
    std::optional<Key> key = pending_;
    pending_.reset();
    return key;
  }
  return ReadKey();
}

// Reads until a key has a PC meaning or nothing waits. Keys without one are skipped, so an empty
// result means that the input is drained for now.
std::optional<Key> TerminalBackend::ReadKey() {
  for (;;) {
    wint_t c = 0;
    int kind = wget_wch(stdscr, &c);
    if (kind == ERR) return std::nullopt;
    std::optional<Key> key;
    if (kind == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        // Curses has already taken the new size into LINES and COLS; the next Present paints
        // afresh for it.
        repaint_all_ = true;
        continue;
      }
      key = KeyFromCode(c);
    } else {
      key = KeyFromChar(c);
    }
    if (key) return key;
  }
}

void TerminalBackend::WaitForInput(const ScreenState& screen) {
  // Reading before painting also picks up a resize, so Present works with the new size. When a key
  // is waiting, neither the painting nor the sleep happens.
  if (!pending_) pending_ = ReadKey();
  if (pending_) return;
  Present(screen);

  // The end signals stay blocked but for the wait itself, so one that comes
  // between the check and the wait still wakes it.
  sigset_t ends, previous;
  sigemptyset(&ends);
  sigaddset(&ends, SIGHUP);
  sigaddset(&ends, SIGTERM);
  sigprocmask(SIG_BLOCK, &ends, &previous);
  if (EndSignalReceived()) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    throw InputEnded();
  }
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  // Waits without a time limit, with the earlier signal mask in force only during the call, so the
  // blocked end signals can break in here.
  int ready = ppoll(&input, 1, nullptr, &previous);
  // Kept at once, because the sigprocmask call below may change errno.
  int poll_error = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (EndSignalReceived()) throw InputEnded();
  if (ready < 0) {
    // Another signal, such as SIGWINCH on a resize, merely ends this wait; a later ReadKey then
    // meets KEY_RESIZE.
    if (poll_error == EINTR || poll_error == EAGAIN) return;
    throw InputEnded();
  }
  if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) throw InputEnded();
  // Readable with nothing to read is the end of the input.
  int waiting = 0;
  if ((input.revents & POLLIN) &&
      ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) {
    throw InputEnded();
  }
}

void TerminalBackend::OnOutput(const ScreenState& screen) {
  // Limits painting during steady output. After a painting at 100 ms, output at 120 is skipped and
  // output at 140 is painted. Skipped changes are not lost, as WaitForInput paints before it
  // sleeps.
  if (NowMs() - last_present_ms_ < kPresentIntervalMs) return;
  Present(screen);
}

void TerminalBackend::DiscardTypeahead() {
  // Typed keys can sit in two places: the one read ahead here, and those that curses and the
  // terminal driver still hold.
  pending_.reset();
  flushinp();
}

void TerminalBackend::PaintCell(int y, int x, const Cell& cell) {
  Rendition r = RenditionOf(cell, colour_mode_);
  short pair = PairOf(r, colour_mode_);
  attr_t attrs = AttributesOf(r);
  if (utf8_) {
    // setcchar takes a string that ends in NUL, hence the second element.
    wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.glyph)),
                        L'\0'};
    cchar_t shown;
    setcchar(&shown, glyph, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &shown);
  } else {
    // The pair travels inside the chtype, whose colour field has eight bits; the highest pair
    // used, 128, fits.
    mvwaddch(stdscr, y, x, NarrowGlyph(cell.glyph) | attrs | COLOR_PAIR(pair));
  }
}

void TerminalBackend::PaintSizeNotice(int y) {
  std::string notice = "Quillboxes needs an 80x25 terminal (now " +
                       std::to_string(COLS) + "x" + std::to_string(LINES) + ")";
  // Only ever shortens: min never exceeds the notice's own length, so on 30 columns the first 30
  // characters remain.
  notice.resize(std::min<size_t>(notice.size(), COLS), ' ');
  for (size_t x = 0; x < notice.size(); ++x) {
    PaintCell(y, static_cast<int>(x),
              Cell{static_cast<uint8_t>(notice[x]), 15, 4});
  }
}

void TerminalBackend::Present(const ScreenState& screen) {
  last_present_ms_ = NowMs();
  bool changed = false;
  bool small = LINES < kScreenRows || COLS < kScreenColumns;
  // The notice goes right below the grid if there is room, else on the last line, which the grid
  // then gives up. Taking the grid as 80x25, a 60x30 terminal has it at row 25 under all 25 rows;
  // a 60x20 one has it at row 19 and shows rows 0 to 18.
  int notice_y = small ? std::min(LINES - 1, kScreenRows) : -1;
  int rows = std::min(LINES, kScreenRows);
  if (small && notice_y < kScreenRows) rows = notice_y;
  int cols = std::min(COLS, kScreenColumns);

  if (repaint_all_) {
    werase(stdscr);
    // The window was just erased, so the remembered cells no longer match it and each one must be
    // painted again.
    shown_valid_ = false;
    if (small) PaintSizeNotice(notice_y);
    repaint_all_ = false;
    changed = true;
  }
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const Cell& cell = screen.grid.at(y + 1, x + 1);
      Cell& shown = shown_[y * kScreenColumns + x];
      // Cells outside a small terminal are never recorded in shown_. That does no harm, since a
      // change of size forces a full repaint before they are compared.
      if (shown_valid_ && shown == cell) continue;
      PaintCell(y, x, cell);
      shown = cell;
      changed = true;
    }
  }
  shown_valid_ = true;

  if (screen.cursor_visible != cursor_shown_) {
    curs_set(screen.cursor_visible ? 1 : 0);
    // With leaveok on, curses may leave the cursor wherever the update ended, which does for a
    // hidden cursor only.
    leaveok(stdscr, screen.cursor_visible ? FALSE : TRUE);
    cursor_shown_ = screen.cursor_visible;
    changed = true;
  }
  if (cursor_shown_) {
    // The console counts rows and columns from 1 and curses from 0; the clamp keeps the cursor on
    // a terminal smaller than the grid.
    int y = std::clamp(screen.row - 1, 0, std::max(LINES - 1, 0));
    int x = std::clamp(screen.column - 1, 0, std::max(cols - 1, 0));
    // Comes after the cells, because painting them moves the window's cursor.
    wmove(stdscr, y, x);
    if (y != cursor_y_ || x != cursor_x_) changed = true;
    cursor_y_ = y;
    cursor_x_ = x;
  }
  if (!changed) return;
  wnoutrefresh(stdscr);
  doupdate();
}

// The final screen for the normal screen, in terminfo strings and glyphs.
std::string TerminalBackend::FinalScreen(const ScreenState& screen) const {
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
  int rows = std::min(LINES, kScreenRows);
  int cols = std::min(COLS, kScreenColumns);
  // Where a write into the last column wraps at once, the bottom-right
  // corner of the terminal would scroll it.
  bool corner_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0 &&
                        rows == LINES && cols == COLS;
  for (int y = 0; y < rows; ++y) {
    if (cup != nullptr) {
      // tiparm may reuse its result buffer, so each result goes into `out` before the next call.
      Emit(out, tiparm(cup, y, 0));
    } else if (y > 0) {
      out += "\r\n";
    }
    // Empty at the start of each row, so the first cell always sends its full rendition.
    std::optional<Rendition> current;
    for (int x = 0; x < cols; ++x) {
      if (corner_scrolls && y == rows - 1 && x == cols - 1) break;
      const Cell& cell = screen.grid.at(y + 1, x + 1);
      Rendition r = RenditionOf(cell, colour_mode_);
      if (r != current) {
        // Attributes are switched off by resetting them all, so whatever the new rendition has
        // must be sent again after it.
        Emit(out, sgr0);
        if (r.bold) Emit(out, bold);
        if (r.blink) Emit(out, blink);
        if (r.reverse) Emit(out, reverse);
        if (r.foreground >= 0 && setaf) Emit(out, tiparm(setaf, r.foreground));
        if (r.background >= 0 && setab) Emit(out, tiparm(setab, r.background));
        current = r;
      }
      if (utf8_) {
        AppendUtf8(Cp437ToUnicode(cell.glyph), out);
      } else {
        out += kStandIns[cell.glyph];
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

void TerminalBackend::Shutdown(const ScreenState& screen) {
  if (shut_down_) return;
  // Set first, so that a second call and the destructor both do nothing.
  shut_down_ = true;
  RemoveFatalHandlers();
  // Leaves the curses screen before the final one is written; the other way round, the painting
  // could vanish with it.
  endwin();
  WriteAll(STDOUT_FILENO, FinalScreen(screen));
  // TCSADRAIN lets the final screen go out before the settings change.
  if (have_saved_termios) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

}  // namespace

// Takes over the terminal at once, and throws std::runtime_error when curses cannot use the
// terminal type.
std::unique_ptr<ConsoleBackend> MakeTerminalBackend() {
  return std::make_unique<TerminalBackend>();
}

}  // namespace quillbox
