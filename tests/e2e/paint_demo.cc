// A small program for the terminal tests: paints glyphs in several colours,
// then shows the bytes of each key until "q". "c" shows or hides the
// cursor, "b" beeps and "l" writes a long run of lines.
#include <string>

#include "files/errors.h"
#include "terminal/backends.h"
#include "terminal/console.h"
#include "terminal/keys.h"

namespace quillbox {
namespace {

void Paint(Console& console, int row, int column, int foreground,
           int background, const std::string& text) {
  console.MoveCursor(row, column);
  console.SetColour(foreground, background);
  console.WriteText(text);
}

void PaintDemo(Console& console) {
  console.SetColour(7, 0);
  console.ClearScreen();
  Paint(console, 1, 1, 15, 1, "\xDA\xC4\xBF");
  Paint(console, 2, 1, 15, 1, "\xC0\xC4\xD9");
  Paint(console, 1, 5, 14, 0, "Yellow");
  Paint(console, 1, 12, 2, 4, "Green");
  Paint(console, 1, 18, 28, 1, "Blink");
  Paint(console, 1, 24, 0, 7, "Black");
  Paint(console, 1, 30, 7, 0, "White");
  Paint(console, 1, 36, 9, 3, "Bright");
  // Glyphs of bytes that are not control codes, NUL among them.
  Paint(console, 3, 1, 7, 0,
        std::string("\x01\x02\x03\x04\x05\x06\x0E\x0F\x10\x11\x12\x13\x14\x15"
                    "\x16\x17\x18\x19\x1A\x1B|\x00|\x7F\x82\xB0\xDB\xE0\xE3"
                    "\xF8\xFF|",
                    32));
}

void ShowKey(Console& console, int count, Key key) {
  std::string text = "Key " + std::to_string(count) + ":";
  for (char c : key.text()) {
    text += " " + std::to_string(static_cast<unsigned char>(c));
  }
  Paint(console, 5, 1, 7, 0, std::string(79, ' '));
  Paint(console, 5, 1, 7, 0, text);
}

int Run() {
  std::unique_ptr<ConsoleBackend> backend = MakeTerminalBackend();
  Console console(*backend);
  try {
    PaintDemo(console);
    for (int count = 1;; ++count) {
      Key key = console.WaitKey();
      if (key == Key::Char('q')) break;
      if (key == Key::Char('c')) console.ShowCursor(!console.cursor_visible());
      if (key == Key::Char('b')) console.Beep();
      if (key == Key::Char('l')) {
        console.MoveCursor(24, 1);
        for (int line = 1; line <= 200000; ++line) {
          console.WriteLine("Line " + std::to_string(line));
        }
      }
      ShowKey(console, count, key);
    }
    console.MoveCursor(10, 5);
  } catch (const InputEnded&) {
    Paint(console, 6, 1, 7, 0, "Input ended");
  }
  console.Shutdown();
  return 0;
}

}  // namespace
}  // namespace quillbox

int main() { return quillbox::Run(); }
