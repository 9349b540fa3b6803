// Test support: a program run in a pseudo-terminal behind libvterm, a
// terminal emulator, with keys sent as a terminal sends them and the screen
// read cell by cell.
//
//   VtermTerminal term({path}, {{"TERM", "screen"}, {"QUILLBOX_DRIVE", dir}});
//   term.Settle();
//   term.SendText("=");
//   term.SendKey(VTERM_KEY_UP);
//   term.Settle();
//   EXPECT_EQ(term.RowText(1), "...");
//   EXPECT_EQ(term.Colours(1, 1), (PcColours{14, 0}));
//   EXPECT_EQ(term.WaitExit(), 0);
#ifndef QUILLBOX_TESTS_E2E_VTERM_TERMINAL_H_
#define QUILLBOX_TESTS_E2E_VTERM_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbox::testing {

// One cell as the emulator shows it.
struct VtermCell {
  std::string glyph;    // UTF-8; a blank where nothing was written
  int foreground = -1;  // palette index; -1 is the terminal's default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// A cell's colours read back as the console's colour numbers: foreground 0
// to 31 (16 and up blink), background 0 to 7. -1 where the cell shows the
// terminal's default colour and that does not stand for one.
struct PcColours {
  int foreground = -1;
  int background = -1;
  bool operator==(const PcColours&) const = default;
};
void PrintTo(const PcColours& colours, std::ostream* out);

// The terminal types the end-to-end suites run under: two of 256 colours
// and one of 8.
inline constexpr const char* kTerminalTypes[] = {"xterm-256color",
                                                 "tmux-256color", "screen"};
// A terminal type as a test name can hold it ("xterm_256color").
std::string TestNameOf(std::string_view terminal_type);

// Variables set for the program, over the test's own environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

class VtermTerminal {
 public:
  // Runs argv[0] (a path) with `argv` on a fresh pseudo-terminal of `rows` by
  // `columns`. The program gets the test's environment without LINES and
  // COLUMNS, with TERM=xterm-256color and LANG and LC_ALL C.UTF-8, and then
  // `environment` on top of that.
  explicit VtermTerminal(std::vector<std::string> argv,
                         const Environment& environment = {}, int rows = 25,
                         int columns = 80);
  ~VtermTerminal();  // hangs up on the program if it still runs
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  // Waits until the program has read every byte sent, it waits for a key in
  // poll with no timeout, nothing is unread either way on the terminal, and
  // a second look finds nothing new. Also returns once the program has
  // ended. A program that waits on anything else (the disk, a pause, a
  // timer) is waited for; after `timeout_ms` this throws std::runtime_error
  // with what it still waited for and the screen.
  void Settle(int timeout_ms = 30000);
  // Shows what the program has written so far, waiting for nothing.
  void Update() { Drain(); }
  // Waits until the program has read every byte sent and waits for input in
  // poll, with a timeout (bytes held back, as after a lone Escape) or not.
  void AwaitKeyWait(int timeout_ms = 30000);

  // Keys as a terminal sends them: text as typed characters, named keys
  // (VTERM_KEY_UP, VTERM_KEY_ENTER, VTERM_KEY_FUNCTION(1), ...), and a
  // control key by its letter ('c' for Ctrl+C).
  void SendText(std::string_view utf8);
  void SendKey(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE);
  void SendCtrl(char letter);
  // Bytes straight to the program, as no key would send them.
  void SendBytes(std::string_view bytes);
  // From now on the cursor keys and the keypad send their application-mode
  // sequences, as if the program had asked for them.
  void UseApplicationKeys();
  // Text pasted as the terminal pastes it: bracketed where the program
  // asked for that.
  void SendPaste(std::string_view utf8);
  // One notch of the mouse wheel over `row` and `column`: a mouse report
  // where the program asked for them, else nothing.
  void SendWheel(int row, int column);

  // Before the program's first output is read: the terminal answers
  // kitty's keyboard query, as kitty does.
  void AnswerKittyQuery() { answer_kitty_query_ = true; }
  // Before the program's first output is read: the terminal's character set
  // is Latin-1, each byte the program writes one character.
  void UseLatin1() { latin1_ = true; }
  // kitty's keyboard requests the program made, in order ("?", ">1", "<").
  const std::vector<std::string>& kitty_requests() const {
    return kitty_requests_;
  }

  // A new terminal size; the program gets SIGWINCH.
  void Resize(int rows, int columns);
  void Signal(int signal_number);

  // Waits for the program to end, showing what it writes until then. Its
  // exit status, or 128 plus the signal that ended it. Throws after
  // `timeout_ms`.
  int WaitExit(int timeout_ms = 30000);
  bool exited() const { return exited_; }
  pid_t pid() const { return pid_; }

  // Rows and columns count from 1.
  VtermCell Cell(int row, int column) const;
  PcColours Colours(int row, int column) const;
  // The glyphs of a row, trailing blanks trimmed.
  std::string RowText(int row) const;
  // Every row as RowText gives it, each followed by "\n".
  std::string ScreenText() const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_screen_; }
  int bells() const { return bells_; }
  // The terminal's modes as the program left them (canonical input and
  // echo until a program turns them off).
  termios modes() const;
  // Bytes the program has written to the terminal so far.
  uint64_t bytes_received() const { return bytes_received_; }
  // Those bytes themselves.
  const std::string& received() const { return received_; }
  // The colours terminfo gives the program's TERM (8 for "screen").
  int terminal_colours() const { return terminal_colours_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static int OnBell(void* user);
  static int OnUnknownCsi(const char* leader, const long args[], int count,
                          const char* intermediates, char command, void* user);
  void Show(const char* bytes, size_t count);

  struct Probe;
  size_t Drain();
  Probe Look() const;
  void ForwardTerminalOutput();
  void WriteToProgram(std::string_view bytes);
  bool Reap();
  std::string Describe(const std::string& what) const;

  int master_ = -1;
  int slave_ = -1;  // kept open to see what the program has not read yet
  pid_t pid_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int columns_;
  bool cursor_visible_ = true;
  bool alternate_screen_ = false;
  int bells_ = 0;
  bool answer_kitty_query_ = false;
  bool latin1_ = false;
  std::vector<std::string> kitty_requests_;
  std::string answers_;  // the emulator's own, ahead of libvterm's
  uint64_t bytes_received_ = 0;
  std::string received_;
  int terminal_colours_ = 8;
  uint64_t bytes_sent_ = 0;  // keys and the emulator's answers
  // What the program had read when it last settled, and the bytes sent by
  // then: what it reads next must pass both counts.
  uint64_t settled_read_ = 0;
  uint64_t settled_sent_ = 0;
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_E2E_VTERM_TERMINAL_H_
