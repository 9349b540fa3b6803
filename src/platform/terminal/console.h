// Owns the 80x25 text console: the grid of cells, the current colours, the
// cursor and every writing rule, and the keyboard as PollKey gives it. What
// the grid is shown on and where keys come from is a ConsoleBackend.
#ifndef QUILLBOX_PLATFORM_TERMINAL_CONSOLE_H_
#define QUILLBOX_PLATFORM_TERMINAL_CONSOLE_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/keys.h"

namespace quillbox {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;
// Rows 1 to 24 scroll; row 25 never does.
inline constexpr int kWindowRows = 24;
// During long output the screen is shown at most this often.
inline constexpr int64_t kPresentIntervalMs = 33;

// The colours of the PC text palette that the screens use, by the numbers
// they have always had. A foreground plus kBlink blinks.
namespace colour {
inline constexpr uint8_t kBlack = 0;
inline constexpr uint8_t kBlue = 1;
inline constexpr uint8_t kGreen = 2;
inline constexpr uint8_t kRed = 4;
inline constexpr uint8_t kWhite = 7;
inline constexpr uint8_t kYellow = 14;
inline constexpr uint8_t kBrightWhite = 15;
inline constexpr uint8_t kBlink = 16;
}  // namespace colour

// Whether WriteFormatted ends the line after the numbers.
enum class LineEnd { kNo, kYes };

// One screen cell: a byte shown as its code page 437 glyph, a foreground
// 0 to 31 (16 and up blink) and a background 0 to 7.
struct Cell {
  uint8_t glyph = ' ';
  uint8_t foreground = colour::kWhite;
  uint8_t background = colour::kBlack;
  constexpr bool operator==(const Cell&) const = default;
};

// The cells of the screen, rows and columns from 1. The scrolling window is a
// ring of rows, so a line end that scrolls costs one row, not the window.
class Grid {
 public:
  Grid();

  const Cell& at(int row, int column) const {
    return cells_[Index(row, column)];
  }
  Cell& at(int row, int column) { return cells_[Index(row, column)]; }

  void Fill(Cell cell);
  // Rows 1 to 24 move up one row; row 24 becomes `blank`.
  void ScrollWindow(Cell blank);

  // The glyphs of `count` cells of a row from `column`, as UTF-8.
  std::string RowText(int row, int column = 1,
                      int count = kScreenColumns) const;
  // The 25 rows as UTF-8 lines, trailing blanks trimmed: the golden dump.
  std::string ToString() const;
  // The colours of one row, two hex digits a cell: foreground then
  // background ("e1" is yellow on blue; "1e0" never occurs, 16-31 show as g-v).
  std::string RowColours(int row) const;

 private:
  int Index(int row, int column) const {
    int physical =
        row == kScreenRows ? kWindowRows : (row - 1 + top_) % kWindowRows;
    return physical * kScreenColumns + (column - 1);
  }

  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  int top_ = 0;  // physical row of window row 1
};

// What a backend shows: the grid, the cursor and whether the cursor shows.
struct ScreenState {
  const Grid& grid;
  int row;
  int column;
  bool cursor_visible;
};

// Where the grid is shown and keys come from: a terminal, a script on
// standard input, or a test.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // A key for `wait` that is already waiting; never blocks.
  virtual std::optional<Key> TakeKey(KeyWait wait) = 0;
  // Shows the screen and blocks until a key for `wait` may be waiting.
  // Throws InputEnded when none can ever come (end of input, hang-up).
  virtual void WaitForInput(const ScreenState& screen, KeyWait wait) = 0;
  // Called at every line end: a chance to show long output as it goes, no
  // more often than a person can see.
  virtual void OnOutput(const ScreenState& screen) = 0;
  // Shows the screen now, where there is a screen to show it on.
  virtual void Show(const ScreenState& screen) = 0;
  virtual void Beep() = 0;
  // A field is open for typing, or no longer.
  virtual void SetFieldOpen(bool) {}
  // True when the keyboard and the screen are a person's terminal.
  virtual bool interactive() const = 0;
  // Drops keys typed so far.
  virtual void DiscardTypeahead() = 0;
  // Shows the final screen and gives the terminal back. Safe to call twice.
  virtual void Shutdown(const ScreenState& screen) = 0;
  // The errno of a failed write of the final screen, 0 when it all went out.
  virtual int output_error() const { return 0; }
};

class Console {
 public:
  // The backend must outlive the console.
  explicit Console(ConsoleBackend& backend);

  void ClearScreen();
  // Foreground 0 to 31, background 0 to 15 (only its low three bits count);
  // anything else is "Illegal function call".
  void SetColour(double foreground, double background);
  // Row 1 to 25, column 1 to 80, rounded halves to even; else "Illegal
  // function call".
  void MoveCursor(double row, double column);
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  // True when writing `text` puts each byte as a glyph in the next cell and
  // does nothing else: it holds no code that moves the cursor, clears,
  // expands or sounds.
  static bool WritesInPlace(std::string_view text);
  // Each run of "#" in `picture` takes the next number, rounded halves away
  // from zero and right-aligned; a number too wide for its run is written as
  // "%" and its digits. Other characters are written as they stand.
  void WriteFormatted(std::string_view picture,
                      std::initializer_list<double> numbers, LineEnd line_end);
  // The waiting key, or an empty key at once when none waits. A paste is
  // never keys but where `wait` is the editor's: elsewhere it is dropped.
  Key PollKey(KeyWait wait = KeyWait::kAny);

  // PollKey again and again until a key comes, idle in between.
  Key WaitKey(KeyWait wait = KeyWait::kAny);
  // Idle until PollKey may have a key; shows the screen first.
  void WaitForInput(KeyWait wait = KeyWait::kAny);
  // A field is open for typing: where the mouse wheel would send arrow keys
  // the terminal is asked to report the mouse instead, which is no key.
  void SetFieldOpen(bool open) { backend_.SetFieldOpen(open); }

  void ShowCursor(bool visible) { cursor_visible_ = visible; }
  // Puts what the grid holds on the screen before a pause.
  void Show() { backend_.Show(state()); }
  void Beep() { backend_.Beep(); }
  bool interactive() const { return backend_.interactive(); }
  void DiscardTypeahead() { backend_.DiscardTypeahead(); }
  // The backend's Shutdown; the errno of a failed write of the final screen,
  // or 0.
  int Shutdown();

  const Grid& grid() const { return grid_; }
  int row() const { return row_; }
  int column() const { return column_; }
  uint8_t foreground() const { return foreground_; }
  uint8_t background() const { return background_; }
  bool cursor_visible() const { return cursor_visible_; }
  ScreenState state() const {
    return ScreenState{grid_, row_, column_, cursor_visible_};
  }

 private:
  void WriteChar(uint8_t c);
  void EndLine();
  void FitTest(std::string_view text);
  Cell Blank() const { return Cell{' ', foreground_, background_}; }

  ConsoleBackend& backend_;
  Grid grid_;
  int row_ = 1;
  int column_ = 1;  // 81 after a write into column 80
  uint8_t foreground_ = colour::kWhite;
  uint8_t background_ = colour::kBlack;
  bool cursor_visible_ = false;
};

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_TERMINAL_CONSOLE_H_
