#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "commands/file_commands.h"
#include "files/errors.h"
#include "files/record_file.h"
#include "files/record_view.h"
#include "store/card_store.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/descriptors.h"
#include "support/faults.h"
#include "support/process_run.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"
#include "terminal/backends.h"
#include "terminal/console.h"
#include "text/letter_case.h"

namespace quillbox::testing {
namespace {

// A card told apart from others with the same heading by its first line.
std::string Card(std::string_view heading, int id,
                 std::string_view mark = " ") {
  return MakeRecord(heading, mark, "C" + std::to_string(id),
                    "card " + std::to_string(id), "", "", "end");
}

std::string Join(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r;
  return bytes;
}

// The order the sort must give: the upper-cased headings by unsigned bytes,
// ties in file order.
std::string Sorted(const std::string& bytes) {
  struct Card {
    std::string key;
    size_t at;
  };
  std::vector<Card> cards;
  for (size_t at = 0; at + 256 <= bytes.size(); at += 256) {
    cards.push_back({UpperCase(bytes.substr(at, 50)), at});
  }
  std::stable_sort(cards.begin(), cards.end(),
                   [](const Card& a, const Card& b) {
                     return std::memcmp(a.key.data(), b.key.data(), 50) < 0;
                   });
  std::string sorted;
  for (const Card& c : cards) sorted += bytes.substr(c.at, 256);
  return sorted;
}

class SortTest : public ::testing::Test {
 protected:
  // Sorts `bytes` as the card file through the browser's "S".
  void Sort(const std::string& bytes) {
    WriteFileBytes(drive_.card_file(), bytes);
    run_.Keys("S");
  }
  std::set<std::string> Entries() const {
    return testing::EntryNames(drive_.tessary());
  }
  // A sort that ended well: status 0, only the card file left.
  void ExpectEnded() {
    EXPECT_FALSE(run_.fatal.has_value()) << run_.fatal->what();
    EXPECT_EQ(run_.status, 0);
    EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
    EXPECT_TRUE(run_.console.cursor_visible());
    EXPECT_FALSE(run_.files.IsOpen(1));
  }

  TempDrive drive_;
  BrowserRun run_;
};

TEST_F(SortTest, HeadingOrder) {
  // In file order; the cards marked "X" must keep their mark.
  const std::vector<std::string> cards = {
      Card("banana", 0),      // 0
      Card("Apple", 1, "X"),  // 1
      Card("[bracket", 2),    // 2: after Z, before a-z raw
      Card("APPLE", 3),       // 3: ties with 1
      Card("apple", 4),       // 4
      Card("\x81"
           "ber",
           5),                // 5: 128 and up after letters
      Card("Zebra", 6),       // 6
      Card("42 answers", 7),  // 7: digits before letters
      Card("Card", 8),        // 8: start of a longer one
      Card("Card!", 9, "X"),  // 9
      Card("Card\x01", 10),   // 10: control below the space
      Card("\xFE"
           "end",
           11),  // 11: 254 after all but 255
      Card("\xFF"
           "last",
           12),  // 12
      Card("\xFE"
           "END",
           13),                    // 13: ties with 11
      Card(" leading space", 14),  // 14
      Card("\x01"
           "control",
           15),                         // 15: before the space
      Card(std::string(50, '\0'), 16),  // 16: lowest of all
      Card("\xFD"
           "top",
           17),                // 17
      Card("card 2", 18),      // 18
      Card("zebra", 19, "X"),  // 19: ties with 6
  };
  const int order[] = {16, 15, 14, 7,  1, 3, 4,  0,  10, 8,
                       18, 9,  6,  19, 2, 5, 17, 11, 13, 12};
  std::vector<std::string> expected;
  for (int i : order) expected.push_back(cards[i]);
  Sort(Join(cards));
  ExpectEnded();
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Join(expected));
}

TEST_F(SortTest, EmptyFileGivesTheMessagesAndAnEmptyFile) {
  Sort("");
  ExpectEnded();
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), "");
  EXPECT_EQ(run_.Screen(),
            "Indexing...\n"
            "Opening New Quillboxes...\n"
            "Writing...\n" +
                std::string(22, '\n'));
}

TEST_F(SortTest, OneCard) {
  Sort(Card("only", 1));
  ExpectEnded();
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Card("only", 1));
  EXPECT_EQ(run_.Row(4).substr(0, 55), "   1 only" + std::string(46, ' '));
  EXPECT_EQ(run_.console.row(), 5);
  EXPECT_EQ(run_.console.column(), 1);
}

TEST_F(SortTest, PartialLastRecordIsDropped) {
  std::string whole = Card("b", 1) + Card("c", 2) + Card("a", 3);
  Sort(whole + Card("0 partial", 4).substr(0, 128));
  ExpectEnded();
  EXPECT_EQ(ReadFileBytes(drive_.card_file()),
            Card("a", 3) + Card("b", 1) + Card("c", 2));
}

TEST_F(SortTest, StaleWorkFilesAreReplaced) {
  // Longer than the result, and in two spellings.
  std::string stale;
  for (int i = 0; i < 10; ++i) stale += Card("stale", 100 + i);
  WriteFileBytes(drive_.tessary() + "/Quillbox.WRK", stale);
  WriteFileBytes(drive_.tessary() + "/quillbox.wrk", stale);
  Sort(Card("b", 1) + Card("a", 2));
  ExpectEnded();
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Card("a", 2) + Card("b", 1));
}

TEST_F(SortTest, TheOldFileIsKeptOpenAcrossTheRenameUntilReleased) {
  WriteFileBytes(drive_.card_file(), Card("b", 1) + Card("a", 2));
  struct stat old_file;
  ASSERT_EQ(stat(drive_.card_file().c_str(), &old_file), 0);
  RecordFiles files;
  CardStore store(files);
  store.OpenCardFile();
  SortCards(run_.console, store);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Card("a", 2) + Card("b", 1));
  EXPECT_FALSE(files.IsOpen(kCardFile));
  EXPECT_EQ(UnlinkedDescriptorsOn(old_file.st_ino), 1);
  files.ReleaseKept();
  EXPECT_EQ(UnlinkedDescriptorsOn(old_file.st_ino), 0);
}

TEST_F(SortTest, OtherSpellingsOfTheCardFileOrItsDirectoryAreNeverTouched) {
  // The rename command's exact spelling of the card file is a directory, and
  // a second card directory differs from the first only in case.
  std::filesystem::create_directory(drive_.tessary() + "/Quillbox.Fil");
  WriteFileBytes(drive_.tessary() + "/Quillbox.Fil/keep", "x");
  std::filesystem::create_directory(drive_ / "tessary");
  const std::string other = Card("z", 9) + Card("y", 8);
  WriteFileBytes(drive_ / "tessary/Quillbox.fil", other);

  std::string cards = Card("b", 1) + Card("a", 2);
  Sort(cards);
  EXPECT_FALSE(run_.fatal.has_value()) << run_.fatal->what();
  EXPECT_EQ(run_.status, 0);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Sorted(cards));
  EXPECT_EQ(Entries(), (std::set<std::string>{"Quillbox.fil", "Quillbox.Fil"}));
  EXPECT_EQ(ReadFileBytes(drive_ / "tessary/Quillbox.fil"), other);
  EXPECT_EQ(testing::EntryNames(drive_ / "tessary"),
            std::set<std::string>{"Quillbox.fil"});
}

TEST_F(SortTest, FailedRenameLeavesTheCardFileAndNoCopy) {
  // A mount on the card file's name: rename(2) cannot replace it.
  std::string cards = Card("b", 1) + Card("a", 2);
  WriteFileBytes(drive_.card_file(), cards);
  std::optional<std::string> failures = testing::InMountNamespace([&] {
    const std::string card = drive_.card_file();
    if (mount(card.c_str(), card.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      testing::NotHereInChild();
    }
    run_.Keys("S");
    std::string failures;
    if (!run_.fatal || run_.fatal->code() != ErrorCode::kPathFileAccessError) {
      failures += "not a Path/File access error\n";
    }
    if (ReadFileBytes(drive_.card_file()) != cards) failures += "changed\n";
    if (Entries() != std::set<std::string>{"Quillbox.fil"}) {
      failures += "the copy is left\n";
    }
    return failures;
  });
  if (!failures) GTEST_SKIP() << "no private mount here";
  EXPECT_EQ(*failures, "");
}

TEST_F(SortTest, ProgressScreenScrolls) {
  // 22 cards: the three messages and 22 lines are one more than the window
  // holds once the last line ends, so "Indexing..." and "Opening" are gone.
  const char* names[] = {"kilo",    "Alfa",    "juliett", "Bravo",  "lima",
                         "MIKE",    "charlie", "Delta",   "echo",   "foxtrot",
                         "Golf",    "hotel",   "India",   "Nov",    "oscar",
                         "papa",    "Quebec",  "romeo",   "sierra", "Tango",
                         "Uniform", "victor"};
  std::string cards;
  for (int i = 0; i < 22; ++i) cards += Card(names[i], i);
  WriteFileBytes(drive_.card_file(), cards);
  run_.Keys("S");
  ExpectEnded();
  EXPECT_EQ(run_.Screen(),
            "Writing...\n"
            "   1 Alfa\n"
            "   2 Bravo\n"
            "   3 charlie\n"
            "   4 Delta\n"
            "   5 echo\n"
            "   6 foxtrot\n"
            "   7 Golf\n"
            "   8 hotel\n"
            "   9 India\n"
            "  10 juliett\n"
            "  11 kilo\n"
            "  12 lima\n"
            "  13 MIKE\n"
            "  14 Nov\n"
            "  15 oscar\n"
            "  16 papa\n"
            "  17 Quebec\n"
            "  18 romeo\n"
            "  19 sierra\n"
            "  20 Tango\n"
            "  21 Uniform\n"
            "  22 victor\n"
            "\n"
            "\n");
  // Everything in the yellow on black that the card screen left.
  for (int row : {1, 2, 23, 24, 25}) {
    std::string colours;
    for (int c = 0; c < kScreenColumns; ++c) colours += "e0";
    EXPECT_EQ(run_.Colours(row), colours) << row;
  }
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), Sorted(cards));
}

// The screen the sort ends with when every progress line is written, one
// after the other, from the browser's screen.
std::string EveryLineWritten(const std::string& sorted, int* row, int* column) {
  ScriptedBackend backend;
  Console console(backend);
  console.SetColour(14, 0);
  console.ClearScreen();
  console.WriteLine("Indexing...");
  console.WriteLine("Opening New Quillboxes...  ");
  console.WriteLine("Writing...");
  for (size_t at = 0; at < sorted.size(); at += 256) {
    console.WriteFormatted("#### ", {static_cast<double>(at / 256 + 1)},
                           LineEnd::kNo);
    console.WriteLine(sorted.substr(at, 50));
  }
  *row = console.row();
  *column = console.column();
  std::string screen = console.grid().ToString();
  for (int r = 1; r <= kScreenRows; ++r) {
    screen += console.grid().RowColours(r) + "\n";
  }
  return screen;
}

TEST_F(SortTest, ProgressEndsAsIfEveryLineWereWritten) {
  // Thousands of lines, most of which scroll out unseen; then, less than
  // two windows before the end, a line that wraps with glyphs past where
  // the others end, and a cursor home: the lines after it write over that
  // tail instead of scrolling it out.
  struct Case {
    const char* name;
    std::vector<std::string> late;  // sorted between "zz" and "zzz" cards
  } cases[] = {
      {"plain headings only", {}},
      {"a wide line and a cursor home",
       {"zzq\t\t\t\t\t\t\tWIDE WIDE WIDE",
        "zzr\x0b"
        "home"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cards;
    for (int i = 0; i < 6000; ++i) {
      cards += Card("card " + std::to_string((i * 7919) % 6000), i);
    }
    for (int i = 0; i < 30; ++i) cards += Card("zz" + std::to_string(i), i);
    for (size_t i = 0; i < c.late.size(); ++i) cards += Card(c.late[i], 0);
    for (int i = 0; i < 30; ++i) cards += Card("zzz" + std::to_string(i), i);
    BrowserRun run;
    WriteFileBytes(drive_.card_file(), cards);
    run.Keys("S");
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(ReadFileBytes(drive_.card_file()) == Sorted(cards));
    int row = 0, column = 0;
    std::string expected = EveryLineWritten(Sorted(cards), &row, &column);
    std::string screen = run.Screen();
    for (int r = 1; r <= kScreenRows; ++r) screen += run.Colours(r) + "\n";
    EXPECT_EQ(screen, expected);
    EXPECT_EQ(run.console.row(), row);
    EXPECT_EQ(run.console.column(), column);
  }
}

TEST_F(SortTest, ManyCardsInManyChunks) {
  // More cards than one read takes, with many equal keys, in three shapes:
  // shuffled, already in order (written unchanged), and descending.
  std::string shuffled;
  const char* names[] = {"smith",
                         "Smith",
                         "SMITH",
                         "jones",
                         "Jones, A",
                         "",
                         "0 zero",
                         ("\x82"
                          "cole"),
                         "zed"};
  unsigned seed = 7;
  for (int i = 0; i < 10000; ++i) {
    seed = seed * 1103515245 + 12345;
    std::string heading = names[(seed >> 16) % 9];
    heading += " " + std::to_string((seed >> 8) % 50);
    shuffled += Card(heading, i, i % 7 == 0 ? "X" : " ");
  }
  std::string ascending = Sorted(shuffled);
  std::string descending;
  for (size_t i = ascending.size(); i > 0; i -= 256) {
    descending += ascending.substr(i - 256, 256);
  }
  for (const std::string* input : {&shuffled, &ascending, &descending}) {
    BrowserRun run;
    WriteFileBytes(drive_.card_file(), *input);
    run.Keys("S");
    EXPECT_EQ(run.status, 0);
    std::string bytes = ReadFileBytes(drive_.card_file());
    EXPECT_TRUE(bytes == Sorted(*input)) << "sorted wrongly";
    // Too wide for "#### ": a percent sign and all the digits.
    EXPECT_EQ(run.Row(23).substr(0, 7), "%10000 ");
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

// Sorts the card file through the store as the browser holds it, at most
// `slice_records` cards a pass over the card file.
std::optional<FatalError> SortInSlices(int64_t slice_records) {
  ScriptedBackend backend;
  Console console{backend};
  RecordFiles files;
  CardStore store(files);
  try {
    store.OpenCardFile();
    SortCards(console, store, slice_records);
  } catch (const FatalError& error) {
    return error;
  }
  return std::nullopt;
}

// The records of `bytes`, each once, in byte order.
std::vector<std::string> RecordSet(const std::string& bytes) {
  std::vector<std::string> records;
  for (size_t at = 0; at + 256 <= bytes.size(); at += 256) {
    records.push_back(bytes.substr(at, 256));
  }
  std::sort(records.begin(), records.end());
  return records;
}

TEST_F(SortTest, ManySlicesInFlightLoseNoCard) {
  // Slices so many that the two buffers are refilled over and over: a
  // buffer refilled before its slice is all written loses cards. In order,
  // each slice is gathered quickly and runs ahead of the writes, the more
  // so the bigger the slice. Read through buffers (while another view of a
  // file is held, the only one there may be) a pass takes from the chunks
  // that hold the slice's cards: from one or two in order, from all
  // shuffled.
  struct Case {
    int cards;
    bool shuffled;
    int64_t slice_records;
    bool through_buffers;
  } cases[] = {
      {40000, false, 4096, false}, {40000, false, 700, false},
      {4000, true, 2, false},      {40000, false, 4096, true},
      {4000, true, 2, true},       {4000, true, 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.cards << " cards, " << c.slice_records
                 << (c.through_buffers ? " through buffers" : " in place"));
    std::string input;
    for (int i = 0; i < c.cards; ++i) {
      int key = c.shuffled ? (i * 7919) % c.cards : i;
      input += Card("card " + std::to_string(100000 + key), i);
    }
    WriteFileBytes(drive_.card_file(), input);
    int fd = open(drive_.card_file().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::unique_ptr<RecordView> held;
    if (c.through_buffers) {
      held = RecordView::Map(fd, 256);
      ASSERT_TRUE(held);
    }
    std::optional<FatalError> failure = SortInSlices(c.slice_records);
    held.reset();
    close(fd);
    ASSERT_FALSE(failure.has_value()) << failure->what();
    std::string bytes = ReadFileBytes(drive_.card_file());
    ASSERT_TRUE(RecordSet(bytes) == RecordSet(input)) << "cards lost";
    EXPECT_TRUE(bytes == Sorted(input)) << "sorted wrongly";
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

// Cuts the card file to `length` bytes once "Writing..." is on the screen:
// after the keys are read, before the cards are gathered.
class CuttingBackend : public ScriptedBackend {
 public:
  CuttingBackend(std::string path, uintmax_t length)
      : path_(std::move(path)), length_(length) {}
  void OnOutput(const ScreenState& screen) override {
    ScriptedBackend::OnOutput(screen);
    if (!cut_ && screen.grid.RowText(3).starts_with("Writing...")) {
      std::filesystem::resize_file(path_, length_);
      cut_ = true;
    }
  }
  bool cut() const { return cut_; }

 private:
  std::string path_;
  uintmax_t length_;
  bool cut_ = false;
};

TEST_F(SortTest, CardFileCutWhileSortingIsRefusedAndLeavesNoCopy) {
  // Another program cuts the file under the sort's reads: the sort ends with
  // the refusal of a changed file, and no bus error ends the process.
  std::string cards;
  for (int i = 0; i < 20000; ++i) {
    cards += Card("card " + std::to_string((i * 7919) % 20000), i);
  }
  WriteFileBytes(drive_.card_file(), cards);
  CuttingBackend backend(drive_.card_file(), 1000);
  Console console{backend};
  RecordFiles files;
  CardStore store(files);
  std::optional<FatalError> failure;
  try {
    store.OpenCardFile();
    SortCards(console, store);
  } catch (const FatalError& error) {
    failure = error;
  }
  ASSERT_TRUE(backend.cut());
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code(), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), cards.substr(0, 1000));
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

TEST_F(SortTest, EqualHeadingsPastTheLastWordKeepTheirOrder) {
  // Headings of 49 and 50 characters that differ, if at all, only in their
  // last two bytes or in letter case, many alike: more than a short run, so
  // that only the tie on the card's place keeps their order. Each is
  // followed by a card whose heading falls elsewhere, and orders before or
  // after, so that a key read past its end shows.
  const std::string prefix(48, 'q');
  const char* tails[] = {"ab", "AB", "aa", "a", "aB", "b", "Ab", "a "};
  std::string cards;
  for (int i = 0; i < 200; ++i) {
    cards += Card(prefix + tails[(i * 5) % 8], i, i % 3 == 0 ? "X" : " ");
    cards += Card(std::string(1, static_cast<char>('z' - i % 26)), 1000 + i);
  }
  Sort(cards);
  ExpectEnded();
  EXPECT_TRUE(ReadFileBytes(drive_.card_file()) == Sorted(cards));
}

TEST_F(SortTest, FailedWriteShowsNoLineBeyondTheCardsWritten) {
  std::string cards;
  for (int i = 0; i < 40000; ++i) cards += Card("card " + std::to_string(i), i);
  WriteFileBytes(drive_.card_file(), cards);
  // Files may not grow past 3 MB, a third of the output.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  limit.rlim_cur = 3 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  run_.Keys("S");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, SIG_DFL);

  ASSERT_TRUE(run_.fatal.has_value());
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), cards);
  // The last line shown, its number maybe too wide for "#### ".
  ASSERT_EQ(run_.console.row(), 24);
  std::string last = run_.Row(23);
  int shown = std::stoi(last.substr(last[0] == '%' ? 1 : 0, 6));
  EXPECT_GT(shown, 0);
  EXPECT_LE(shown * 256u, 3u << 20);
  // The partial work file is gone: it held nothing the card file lacks.
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

// The file's length as the sort sees it: sparse, so that no disk is needed.
bool MakeSparseCardFile(const std::string& path, uintmax_t length) {
  WriteFileBytes(path, Card("first", 1));
  std::error_code error;
  std::filesystem::resize_file(path, length, error);
  return !error;
}

TEST_F(SortTest, KeysBeyondMemoryEndBeforeAnythingIsWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator aborts instead of failing";
#elif defined(__has_feature)  // clang 14 has no __SANITIZE_THREAD__
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's allocator aborts instead of failing";
#endif
#endif
  // 2^24 cards, as many as the offsets reach; their keys need more than a
  // gigabyte, and the process may have half of that.
  constexpr uintmax_t kLength = uintmax_t{1} << 32;
  if (!MakeSparseCardFile(drive_.card_file(), kLength)) {
    GTEST_SKIP() << "no sparse file of that size here";
  }
  EXPECT_EXIT(
      {
        rlimit memory;
        memory.rlim_cur = memory.rlim_max = size_t{512} << 20;
        if (setrlimit(RLIMIT_AS, &memory) != 0) std::_Exit(2);
        run_.Keys("S");
        bool held = run_.fatal &&
                    run_.fatal->code() == ErrorCode::kOutOfMemory &&
                    run_.fatal->operation() == Operation::kSort &&
                    run_.Row(2).find_first_not_of(' ') == std::string::npos;
        std::_Exit(held ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::filesystem::file_size(drive_.card_file()), kLength);
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

TEST_F(SortTest, FileTooLongForItsOffsetsIsRefusedAtTheStart) {
  // One card more than a card file holds: the browser never shows it, so
  // no sort of it can begin.
  constexpr uintmax_t kLength = (uintmax_t{1} << 32) + kRecordLength;
  if (!MakeSparseCardFile(drive_.card_file(), kLength)) {
    GTEST_SKIP() << "no sparse file of that size here";
  }
  run_.Keys("S");
  ASSERT_TRUE(run_.fatal.has_value());
  EXPECT_EQ(run_.fatal->code(), ErrorCode::kBadRecordNumber);
  EXPECT_EQ(CauseLine(*run_.fatal), "quillbox: " + drive_.card_file() +
                                        ": past the largest card file: "
                                        "16,777,216 cards");
  EXPECT_EQ(run_.Row(1).find("Indexing"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(drive_.card_file()), kLength);
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

TEST_F(SortTest, SortsOnOneProcessor) {
  std::string cards;
  for (int i = 0; i < 10000; ++i) {
    cards += Card("card " + std::to_string((i * 7919) % 10000), i);
  }
  WriteFileBytes(drive_.card_file(), cards);
  std::optional<std::string> failure = testing::InChild([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) testing::NotHereInChild();
    run_.Keys("S");
    if (run_.fatal) return std::string(run_.fatal->what()) + "\n";
    if (ReadFileBytes(drive_.card_file()) != Sorted(cards)) {
      return std::string("not sorted\n");
    }
    return run_.Row(23).substr(0, 16) == "%10000 card 9999"
               ? std::string()
               : "last line: " + run_.Row(23) + "\n";
  });
  if (!failure) GTEST_SKIP() << "no child here";
  EXPECT_EQ(*failure, "");
}

TEST_F(SortTest, SortsOnOneThreadWhenNoOtherCanStart) {
  // Enough cards for several chunks, so that threads would be wanted.
  std::string cards;
  for (int i = 0; i < 10000; ++i) {
    cards += Card("card " + std::to_string((i * 7919) % 10000), i);
  }
  WriteFileBytes(drive_.card_file(), cards);
  if (!testing::CanRunUnprivileged(drive_)) GTEST_SKIP() << "root only here";
  if (geteuid() == 0) {
    ASSERT_EQ(chown(drive_.tessary().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(drive_.card_file().c_str(), 65534, 65534), 0);
  }
  testing::ExpectUnprivileged([&] {
    // No process or thread more for this user.
    rlimit none;
    none.rlim_cur = none.rlim_max = 0;
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return std::string("no limit\n");
    std::thread probe;
    try {
      probe = std::thread([] {});
      probe.join();
      return std::string("threads still start\n");
    } catch (const std::system_error&) {
    }
    run_.Keys("S");
    if (run_.fatal) return std::string(run_.fatal->what()) + "\n";
    if (ReadFileBytes(drive_.card_file()) != Sorted(cards)) {
      return std::string("not sorted\n");
    }
    return std::string();
  });
}

}  // namespace
}  // namespace quillbox::testing
