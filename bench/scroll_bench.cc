// How much a line end that scrolls the window costs: a million lines of 55
// characters through the console, against the same characters written
// without any line end.
#include <chrono>
#include <cstdio>
#include <string>

#include "support/scripted_backend.h"
#include "terminal/console.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kWidth = 55;

template <typename Write>
double NanosecondsPerLine(Write write) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) write(i);
  std::chrono::duration<double, std::nano> elapsed =
      std::chrono::steady_clock::now() - start;
  return elapsed.count() / kLines;
}

}  // namespace

int main() {
  std::string line(kWidth, ' ');
  for (int c = 0; c < kWidth; ++c) line[c] = static_cast<char>('!' + c);

  quillbox::ScriptedBackend backend;
  quillbox::Console console(backend);
  double scrolling = NanosecondsPerLine([&](int i) {
    line[0] = static_cast<char>('0' + i % 10);
    console.WriteLine(line);
  });
  const std::string last = console.grid().RowText(23);

  // The anchor: the same writes in place, so no line end and no scroll.
  double in_place = NanosecondsPerLine([&](int i) {
    line[0] = static_cast<char>('0' + i % 10);
    console.MoveCursor(1, 1);
    console.WriteText(line);
  });

  std::printf("scroll_bench: %d lines of %d characters\n", kLines, kWidth);
  std::printf("  with a scrolling line end: %8.1f ns per line\n", scrolling);
  std::printf("  written in place:          %8.1f ns per line\n", in_place);
  std::printf("  ratio:                     %8.2f\n", scrolling / in_place);
  // Shown so that the writes cannot be optimised away.
  std::printf("  (%d line ends, row 23 starts with %c)\n", backend.line_ends(),
              last[0]);
  return 0;
}
