/*
 * Runs the card browser on scripted keys against a card file in a temporary drive, then checks the
 * screen, the bytes on disk and the run's status. A test puts the file in the state it needs and
 * then calls Keys, which queues the given keys and runs the browser until it quits or the keys run
 * out. The paging and marking tables write the file anew and take a new BrowserRun per case, so no
 * case starts from the card or the bytes another one left.
 */
#include "commands/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "files/errors.h"
#include "store/card_lock.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/descriptors.h"
#include "support/temp_dir.h"
#include "terminal/keys.h"

namespace quillbox::testing {
namespace {

std::string ThreeCards() {
  // A record is 256 bytes, so the cards start at offsets 0, 256 and 512 of a 768-byte file.
  return MakeRecord("First") + MakeRecord("Second") + MakeRecord("Third");
}

// The heading shown on the front card.
std::string Heading(const BrowserRun& run) {
  std::string text = run.console.grid().RowText(9, 10, 50);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
  // string rather than 50 blanks.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class BrowserTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so every test starts on its own drive, with
  // no card file yet.
  TempDrive drive_;
};

TEST_F(BrowserTest, PagingWrapsAtBothEnds) {
  struct Case {
    std::string keys;
    std::string heading;
    std::string indicator;
  };
  // A run starts on card 1: "===" visits 2 and 3 and wraps to 1, while "--" wraps to 3 and steps
  // back to 2. "=" and "+" both page forward.
  const Case cases[] = {
      {"", "First", " 1 of  3"},   {"=", "Second", " 2 of  3"},
      {"+", "Second", " 2 of  3"}, {"===", "First", " 1 of  3"},
      {"-", "Third", " 3 of  3"},  {"--", "Second", " 2 of  3"},
      {"=-", "First", " 1 of  3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFileBytes(drive_.card_file(), ThreeCards());
    BrowserRun run;
    run.Keys(c.keys);
    EXPECT_EQ(Heading(run), c.heading);
    EXPECT_EQ(run.console.grid().RowText(14, 53, 8), c.indicator);
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(BrowserTest, OneCardPagesOntoItself) {
  WriteFileBytes(drive_.card_file(), MakeRecord("Only"));
  for (const char* keys : {"=", "-", "=-="}) {
    BrowserRun run;
    run.Keys(keys);
    EXPECT_EQ(Heading(run), "Only") << keys;
  }
}

TEST_F(BrowserTest, MarkRecallAndClearWriteAtOnce) {
  struct Case {
    std::string keys;
    std::string second_record;
    bool del_shown;
  };
  // The leading "=" puts the command on card 2. "=MC" ends in the same 256 blanks as "=c", so
  // clearing takes the mark with it, and "=R" leaves an unmarked card as it was.
  const Case cases[] = {
      {"=m", MakeRecord("Second", "X"), true},
      {"=M", MakeRecord("Second", "X"), true},
      {"=MR", MakeRecord("Second", " "), false},
      {"=Mr", MakeRecord("Second", " "), false},
      {"=R", MakeRecord("Second", " "), false},
      {"=c", std::string(256, ' '), false},
      {"=MC", std::string(256, ' '), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    WriteFileBytes(drive_.card_file(), ThreeCards());
    BrowserRun run;
    run.Keys(c.keys);
    // No "q" is among the keys, so the change has to reach the file through the command itself and
    // not through quitting.
    std::string bytes = ReadFileBytes(drive_.card_file());
    // This must stop the test on failure: substr throws when its start lies past the end of the
    // string.
    ASSERT_EQ(bytes.size(), 768u);
    EXPECT_EQ(bytes.substr(256, 256), c.second_record);
    EXPECT_EQ(bytes.substr(0, 256), MakeRecord("First"));
    EXPECT_EQ(run.console.grid().RowText(14, 20, 3) == "DEL", c.del_shown);
  }
}

TEST_F(BrowserTest, KeysOutsideTheTableDoNothing) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  // The reference screen: the same file with no key pressed.
  BrowserRun before;
  before.Keys("");
  BrowserRun run;
  run.backend.Type("x1 \r\x1b\x08\t");
  for (uint8_t scan_code : {scan::kUp, scan::kDown, scan::kF1, scan::kDelete}) {
    run.backend.Press(Key::Extended(scan_code));
  }
  // An extended key whose scan code is a command letter is no command.
  run.backend.Press(Key::Extended('M'));
  run.backend.Press(Key::Extended('q'));
  // Adds no key of its own but runs the browser on those queued above.
  run.Keys("");
  EXPECT_EQ(run.Screen(), before.Screen());
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), ThreeCards());
  EXPECT_EQ(run.status, 0);
}

// A paste, and characters outside ASCII that fold to command letters, are
// text and never commands: "ã" is no "A", nor "È" an "E".
TEST_F(BrowserTest, PastesAndCharactersOutsideAsciiAreNoCommands) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  BrowserRun before;
  before.Keys("");
  BrowserRun run;
  // The bracketed-paste markers enclose command letters and a line break; the UTF-8 letters follow
  // the end marker and so count as typed.
  run.backend.Type(
      "\x1b[200~CEcheers\r\nPLA\x1b[201~\xc3\xa3\xc3\x83\xc3\x88\xc3\xa7"
      "\xc3\xb1\xc5\x9b");
  run.Keys("");
  EXPECT_EQ(run.Screen(), before.Screen());
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), ThreeCards());
  EXPECT_EQ(run.status, 0);
}

TEST_F(BrowserTest, QuitWritesNothingAndParksTheCursor) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  BrowserRun run;
  run.Keys("=q=");  // nothing after "q" is read
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.backend.keys_left(), 1u);
  EXPECT_EQ(run.console.row(), 21);
  EXPECT_EQ(run.console.column(), 1);
  EXPECT_TRUE(run.console.cursor_visible());
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), ThreeCards());
  EXPECT_FALSE(run.files.IsOpen(1));
}

TEST_F(BrowserTest, KeyLoopParksTheCursorInTheCard) {
  WriteFileBytes(drive_.card_file(), ThreeCards());
  BrowserRun run;
  run.Keys("=");
  // The queued "=" and the end of the keys make one wait between them. Its cursor cell, column 57,
  // lies inside the indicator, on the "f" of " 2 of  3".
  EXPECT_EQ(run.backend.waits(), 1);
  EXPECT_EQ(run.backend.wait_row(), 14);
  EXPECT_EQ(run.backend.wait_column(), 57);
}

TEST_F(BrowserTest, EmptyFileShowsNulCardAndMakesTheFirstCardOnChange) {
  WriteFileBytes(drive_.card_file(), "");
  BrowserRun run;
  // With no cards there is nowhere to page to: the position stays 1 beside a count of 0, and the
  // file stays empty.
  run.Keys("=");
  EXPECT_EQ(run.console.grid().RowText(14, 53, 8), " 1 of  0");
  EXPECT_EQ(Heading(run), "");
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), "");

  // "M" shows the card before it stores it, so the count is still 0.
  BrowserRun marking;
  marking.Keys("-m");
  // Marking stores a whole record of NULs in which just byte 50, the one after the 50-byte
  // heading, becomes the mark.
  std::string expected(256, '\0');
  expected[50] = 'X';
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), expected);
  EXPECT_EQ(marking.console.grid().RowText(14, 20, 3), "DEL");
  EXPECT_EQ(marking.console.grid().RowText(14, 53, 8), " 1 of  0");
}

TEST_F(BrowserTest, MissingCardFileIsCreatedEmpty) {
  BrowserRun run;
  run.Keys("");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), "");
}

TEST_F(BrowserTest, MissingDirectoryIsPathNotFound) {
  // filesystem::remove deletes a directory only if it is empty, which holds here because no card
  // file has been written.
  std::filesystem::remove(drive_.tessary());
  BrowserRun run;
  run.Keys("=");
  ASSERT_TRUE(run.fatal.has_value());
  EXPECT_EQ(run.fatal->code(), ErrorCode::kPathNotFound);
  EXPECT_STREQ(run.fatal->what(), "Path not found");
}

// Freeing a large replaced card file takes long: its last close, which
// does that, is left to a child holding nothing else, never to the lock or
// to this process, whether the program goes on (pack) or ends (sort).
TEST_F(BrowserTest, AReplacedCardFileIsLetGoOfByTheProgram) {
  for (const char* keys : {"P", "S"}) {
    SCOPED_TRACE(keys);
    WriteFileBytes(drive_.card_file(),
                   MakeRecord("Kept") + MakeRecord("Gone", "X"));
    // The inode is taken before the run, since afterwards the path leads to the replacement and
    // not to the old file.
    struct stat old_file;
    ASSERT_EQ(stat(drive_.card_file().c_str(), &old_file), 0);
    // Declared outside the block below so that the lock outlives the run, which holds a pointer to
    // it.
    CardLock lock = CardLock::Acquire();
    {
      BrowserRun run;
      run.lock = &lock;
      run.Keys(keys);
      ASSERT_EQ(run.status, 0);
      EXPECT_EQ(UnlinkedDescriptorsOn(old_file.st_ino), 0);
      // The child may already have finished; the list is then empty and there is nothing to check.
      for (int descriptors : ChildrenHolding(old_file)) {
        EXPECT_EQ(descriptors, 1);
      }
    }
    while (!ChildrenHolding(old_file).empty()) std::this_thread::yield();
  }
}

TEST_F(BrowserTest, ThousandsOfCardsPageAndWrap) {
  std::string bytes;
  for (int i = 1; i <= 5000; ++i)
    bytes += MakeRecord("Card " + std::to_string(i));
  WriteFileBytes(drive_.card_file(), bytes);
  BrowserRun run;
  // The first "-" wraps from card 1 to 5000 and the second steps to 4999. Four-digit numbers take
  // the long indicator, which starts at column 49 instead of 53.
  run.Keys("--");
  EXPECT_EQ(Heading(run), "Card 4999");
  EXPECT_EQ(run.console.grid().RowText(14, 49, 12), "4999 of 5000");
}

}  // namespace
}  // namespace quillbox::testing
