// "P" in a terminal emulator: the screen after the pack and the file's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// The glyphs of `width` cells from a row and column.
std::string CellsText(const VtermTerminal& term, int row, int column,
                      int width) {
  std::string text;
  for (int c = column; c < column + width; ++c) text += term.Cell(row, c).glyph;
  return text;
}

TEST(PackE2eTest, PShowsCardOneOfThePackedFile) {
  TempDrive drive;
  const std::string kept = MakeRecord("Second", " ", "B2", "kept line") +
                           MakeRecord("Fourth", "x", "D4");
  WriteFileBytes(drive.card_file(),
                 MakeRecord("First", "X") + kept.substr(0, 256) +
                     MakeRecord("Third", "X") + kept.substr(256));
  const Environment environment{{"QUILLBOX_DRIVE", drive.path()}};

  VtermTerminal term({QUILLBOX_PATH}, environment);
  term.Settle();
  term.SendText("==");  // away from card 1 first
  term.Settle();
  ASSERT_EQ(CellsText(term, 9, 10, 5), "Third");
  term.SendText("P");
  term.Settle();

  EXPECT_EQ(ReadFileBytes(drive.card_file()), kept);
  EXPECT_EQ(EntryNames(drive.tessary()), std::set<std::string>{"Quillbox.fil"});
  EXPECT_EQ(CellsText(term, 9, 10, 6), "Second");
  EXPECT_EQ(CellsText(term, 10, 10, 9), "kept line");
  EXPECT_EQ(CellsText(term, 14, 53, 8), " 1 of  2");
  // The whole screen is the one a fresh start on the packed file shows.
  const std::string after_pack = term.ScreenText();
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);

  VtermTerminal fresh({QUILLBOX_PATH}, environment);
  fresh.Settle();
  EXPECT_EQ(fresh.ScreenText(), after_pack);
  fresh.SendText("q");
  EXPECT_EQ(fresh.WaitExit(), 0);
}

// True when process `pid` holds a descriptor on a file with no name left.
bool HoldsAnUnlinkedFile(pid_t pid) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd", error)) {
    struct stat info;
    if (stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_nlink == 0) {
      return true;
    }
  }
  return false;
}

TEST(PackE2eTest, TheReplacedFileIsLetGoWhileCardOneIsShown) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(),
                 MakeRecord("Gone", "X") + MakeRecord("Kept"));
  VtermTerminal term({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  term.SendText("P");
  term.Settle();
  ASSERT_EQ(CellsText(term, 9, 10, 4), "Kept");
  // Let go on a thread of its own: wait for it, while the program waits for
  // a key.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (HoldsAnUnlinkedFile(term.pid()) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(HoldsAnUnlinkedFile(term.pid()));
  EXPECT_FALSE(term.exited());
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
}

}  // namespace
}  // namespace quillbox::testing
