// Fuzzes the console's writing rules: the input is a list of calls with
// their arguments. "Illegal function call" for a bad row, column or colour is
// the console doing its job; anything else that goes wrong is a finding.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "files/errors.h"
#include "support/scripted_backend.h"
#include "terminal/console.h"

namespace {

using quillbox::Console;
using quillbox::ErrorCode;
using quillbox::FatalError;

// Aborts rather than throws, so the fuzzer records a crash and no handler below can swallow a
// failed check.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Reads values off the front of bytes it does not own, so the fuzzer's buffer must outlive it.
// Every reader still gives a value once the bytes run out, so a call cut short at the end of the
// input is made all the same.
class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  // A length byte, then that many bytes.
  std::string_view Text() {
    // Byte() takes the length off the front before substr looks at the view, so the text starts
    // after it. A length beyond the end gives whatever is left.
    std::string_view text = bytes_.substr(0, Byte());
    // Drops the text's real size, not the length asked for: remove_prefix past the end is
    // undefined.
    bytes_.remove_prefix(text.size());
    return text;
  }
  // Halves from -32 to 87.5 around every edge, or a number no screen has.
  double Number() {
    // Needs exactly 16 entries, one for each byte from 240 to 255. The last three sit a hair off a
    // half, where rounding by adding 0.5 can go wrong.
    static const double kOdd[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        -0.0,
        1e15,
        -1e15,
        999999999999999.5,
        1e300,
        -1e300,
        2147483648.5,
        -2147483648.5,
        9.3e18,
        std::numeric_limits<double>::denorm_min(),
        0.49999999999999994,
        std::nextafter(25.5, 0.0),
        std::nextafter(80.5, 100.0),
    };
    uint8_t b = Byte();
    if (b >= 240) return kOdd[b - 240];
    // The byte widens to int, so the difference may be negative: 0 gives -32, 66 gives 1 and 67
    // gives 1.5.
    return (b - 64) / 2.0;
  }

 private:
  std::string_view bytes_;
};

// The cursor and colours that a refused call must leave alone; the text on the screen is not
// compared.
struct Snapshot {
  int row, column;
  uint8_t foreground, background;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Console& console) {
  return {console.row(), console.column(), console.foreground(),
          console.background()};
}

void CheckState(const Console& console) {
  Check(console.row() >= 1 && console.row() <= quillbox::kScreenRows);
  // The column, unlike the row, may stand one past the last.
  Check(console.column() >= 1 &&
        console.column() <= quillbox::kScreenColumns + 1);
  Check(console.foreground() <= 31 && console.background() <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(std::string_view(reinterpret_cast<const char*>(data), size));
  quillbox::ScriptedBackend backend;
  Console console(backend);
  // Each turn takes at least the op byte, so the loop ends.
  while (!in.empty()) {
    uint8_t op = in.Byte();
    Snapshot before = Take(console);
    try {
      // One byte picks both the call and its variant: 56 leaves 2, a formatted write, with bit
      // 0x10 asking for a line end and the bits above it for one number.
      switch (op % 9) {
        case 0:
          console.WriteText(in.Text());
          break;
        case 1:
          console.WriteLine(in.Text());
          break;
        case 2: {
          std::string_view picture = in.Text();
          // All three are read however many are used, so the variant does not shift the bytes of
          // later calls. Separate declarations also fix the reading order, which function
          // arguments would not.
          double a = in.Number(), b = in.Number(), c = in.Number();
          quillbox::LineEnd line_end =
              op & 0x10 ? quillbox::LineEnd::kYes : quillbox::LineEnd::kNo;
          switch ((op >> 5) % 4) {
            case 0:
              console.WriteFormatted(picture, {}, line_end);
              break;
            case 1:
              console.WriteFormatted(picture, {a}, line_end);
              break;
            case 2:
              console.WriteFormatted(picture, {a, b}, line_end);
              break;
            default:
              console.WriteFormatted(picture, {a, b, c}, line_end);
              break;
          }
          break;
        }
        case 3: {
          double foreground = in.Number(), background = in.Number();
          console.SetColour(foreground, background);
          break;
        }
        case 4: {
          double row = in.Number(), column = in.Number();
          console.MoveCursor(row, column);
          break;
        }
        case 5:
          console.ClearScreen();
          break;
        case 6:
          console.ShowCursor(op & 0x10);
          break;
        case 7:
          backend.Type(in.Text());
          break;
        default:
          try {
            // Running out of keys is an ordinary outcome here, and the remaining calls still run.
            console.WaitKey();
          } catch (const quillbox::InputEnded&) {
          }
          break;
      }
    } catch (const FatalError& error) {
      // A refused call changes nothing, so the report shows the screen as
      // it stood.
      Check(error.code() == ErrorCode::kIllegalFunctionCall);
      // Only SetColour and MoveCursor may refuse their arguments; the same error from another call
      // is a finding.
      Check(op % 9 == 3 || op % 9 == 4);
      Check(Take(console) == before);
    }
    // Reached after a refused call as well as a completed one.
    CheckState(console);
  }
  std::string dump = console.grid().ToString();
  Check(std::count(dump.begin(), dump.end(), '\n') == quillbox::kScreenRows);
  return 0;
}
