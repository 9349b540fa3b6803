// The console's writing rules on the grid, and its keyboard.
#include "terminal/console.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "files/errors.h"
#include "text/cp437.h"

namespace quillbox {
namespace {

// Draws text into a grid of character cells held in memory and takes keys from a backend. Text
// goes through FitTest, which may start a new line, and then WriteChar, which obeys control codes
// or stores a cell in the current colours. The cursor may rest one column past the right edge; the
// line ends only when another character comes. The backend hears of output at each line end and is
// handed the state again when waiting for input and at shutdown.
[[noreturn]] void IllegalFunctionCall() {
  Fail(Operation::kConsole, ErrorCode::kIllegalFunctionCall);
}

// A real used as a whole number: nearest, halves to even.
int RoundHalfEven(double value, int low, int high) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(value >= low - 0.5 && value <= high + 0.5)) IllegalFunctionCall();
  double whole = std::nearbyint(value);
  // A half at the edge can round out of range: with high 31, 31.5 passes the first test and
  // becomes 32.
  if (whole < low || whole > high) IllegalFunctionCall();
  return static_cast<int>(whole);
}

// A number as WriteFormatted shows it in a run of `width` positions.
std::string FormatNumber(double number, int width) {
  char digits[320];  // the largest double has 309 digits
  int size;
  if (!std::isfinite(number)) {
    size = std::snprintf(digits, sizeof digits, "%s",
                         std::isnan(number) ? "0"
                         : number < 0       ? "-Inf"
                                            : "Inf");
  } else if (std::fabs(number) < 1e15) {
    // The common case, and the sort writes a million of them: no printf.
    long long whole = std::llround(number);  // halves away from zero
    size = static_cast<int>(
        std::to_chars(digits, digits + sizeof digits, whole).ptr - digits);
  } else {
    size = std::snprintf(digits, sizeof digits, "%.0f", std::round(number));
  }
  bool too_wide = size > width;
  // Right-aligned in its run: 42 in width 5 gets three blanks. A number too wide is written in
  // full after a percent sign, so 1234 in width 3 becomes %1234.
  std::string out(too_wide ? 1 : width - size, too_wide ? '%' : ' ');
  out.append(digits, size);
  return out;
}

}  // namespace

Grid::Grid() { Fill(Cell{}); }

void Grid::Fill(Cell cell) {
  cells_.fill(cell);
  top_ = 0;
}

void Grid::ScrollWindow(Cell blank) {
  // Window row 1 leaves; its storage becomes the new row 24.
  int old_top = top_;
  // The window is a ring of rows: moving top_ scrolls it without copying cells, and only the row
  // that left is blanked.
  top_ = (top_ + 1) % kWindowRows;
  Cell* row = &cells_[old_top * kScreenColumns];
  for (int c = 0; c < kScreenColumns; ++c) row[c] = blank;
}

std::string Grid::RowText(int row, int column, int count) const {
  std::string text;
  for (int c = column; c < column + count && c <= kScreenColumns; ++c) {
    AppendUtf8(Cp437ToUnicode(at(row, c).glyph), text);
  }
  return text;
}

std::string Grid::ToString() const {
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string line = RowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

std::string Grid::RowColours(int row) const {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) {
    const Cell& cell = at(row, c);
    // Two digits per cell, foreground first: 14 on 1 gives "e1".
    out += kDigits[cell.foreground & 31];
    out += kDigits[cell.background & 7];
  }
  return out;
}

Console::Console(ConsoleBackend& backend) : backend_(backend) {}

void Console::ClearScreen() {
  grid_.Fill(Blank());
  row_ = 1;
  column_ = 1;
}

// Both arguments are checked before either takes effect, so the error
// report is written where and how the screen stood before the call.
void Console::SetColour(double foreground, double background) {
  int new_foreground = RoundHalfEven(foreground, 0, 31);
  int new_background = RoundHalfEven(background, 0, 15) & 7;
  foreground_ = static_cast<uint8_t>(new_foreground);
  background_ = static_cast<uint8_t>(new_background);
}

void Console::MoveCursor(double row, double column) {
  int new_row = RoundHalfEven(row, 1, kScreenRows);
  int new_column = RoundHalfEven(column, 1, kScreenColumns);
  row_ = new_row;
  column_ = new_column;
}

void Console::EndLine() {
  column_ = 1;
  // From the row below the window the cursor also comes back to the window's last row, after a
  // scroll.
  if (row_ >= kWindowRows) {
    grid_.ScrollWindow(Blank());
    row_ = kWindowRows;
  } else {
    ++row_;
  }
  backend_.OnOutput(state());
}

// The list must match the switch in WriteChar; a code added there belongs here as well.
bool Console::WritesInPlace(std::string_view text) {
  for (char c : text) {
    switch (static_cast<uint8_t>(c)) {
      // The codes WriteChar acts on.
      case 7:
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 28:
      case 29:
      case 30:
      case 31:
        return false;
      default:
        break;
    }
  }
  return true;
}

void Console::WriteChar(uint8_t c) {
  switch (c) {
    case 7:
      backend_.Beep();
      return;
    case 9:
      // Writes at least one blank, up to the next stop: from column 3 it fills 3 to 8 and stops at
      // 9, and from 9 it goes on to 17.
      do {
        WriteChar(' ');
      } while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      EndLine();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      ClearScreen();
      return;
    case 28:
      if (column_ < kScreenColumns) ++column_;
      return;
    case 29:
      if (column_ > 1) --column_;
      return;
    case 30:
      if (row_ > 1) --row_;
      return;
    case 31:
      if (row_ < kWindowRows) ++row_;
      return;
    default:
      break;
  }
  // The wrap is put off until now, so a line that exactly fills the row does not scroll by itself.
  if (column_ > kScreenColumns) EndLine();
  grid_.at(row_, column_) = Cell{c, foreground_, background_};
  ++column_;
}

void Console::FitTest(std::string_view text) {
  // At column 71 ten characters still fit and eleven start a new line. At column 1 a break would
  // gain no room, so long text simply wraps.
  if (column_ != 1 && static_cast<int>(text.size()) > 81 - column_) EndLine();
}

void Console::WriteText(std::string_view text) {
  FitTest(text);
  for (char c : text) WriteChar(static_cast<uint8_t>(c));
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  EndLine();
}

void Console::WriteFormatted(std::string_view picture,
                             std::initializer_list<double> numbers,
                             LineEnd line_end) {
  auto number = numbers.begin();
  size_t i = 0;
  while (i < picture.size()) {
    if (picture[i] != '#') {
      WriteChar(static_cast<uint8_t>(picture[i++]));
      continue;
    }
    size_t run = picture.find_first_not_of('#', i);
    if (run == std::string_view::npos) run = picture.size();
    // The rest of the picture is dropped, literal text included, but the line end below still
    // applies.
    if (number == numbers.end()) break;  // a run with no number ends it
    for (char c : FormatNumber(*number++, static_cast<int>(run - i))) {
      WriteChar(static_cast<uint8_t>(c));
    }
    i = run;
  }
  if (line_end == LineEnd::kYes) EndLine();
}

Key Console::PollKey(KeyWait wait) {
  while (std::optional<Key> key = backend_.TakeKey(wait)) {
    // Pasted keys are taken off the input and dropped unless the editor is asking.
    if (!key->pasted() || wait == KeyWait::kEditor) return *key;
  }
  return Key();
}

Key Console::WaitKey(KeyWait wait) {
  for (;;) {
    Key key = PollKey(wait);
    if (!key.empty()) return key;
    // A wait may return without a key, so the loop polls again.
    WaitForInput(wait);
  }
}

void Console::WaitForInput(KeyWait wait) {
  backend_.WaitForInput(state(), wait);
}

int Console::Shutdown() {
  backend_.Shutdown(state());
  // Read after Shutdown, which may be what writes the final screen.
  return backend_.output_error();
}

}  // namespace quillbox
