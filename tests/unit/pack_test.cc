#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "commands/file_commands.h"
#include "platform/backends.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/record_file.h"
#include "store/card_store.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"

namespace quillbox {
namespace {

using testing::BrowserRun;
using testing::ExpectUnprivileged;
using testing::FileExists;
using testing::kNobody;
using testing::MakeRecord;
using testing::ReadFileBytes;
using testing::TempDrive;
using testing::WriteFileBytes;

std::string Marked(std::string_view heading) {
  return MakeRecord(heading, "X");
}

// A record that uses every byte value, so that a copy that is not byte for
// byte shows.
std::string AllBytesRecord(char mark) {
  std::string record(kRecordLength, '\0');
  for (int i = 0; i < kRecordLength; ++i) record[i] = static_cast<char>(i);
  record[kMarkOffset] = mark;
  return record;
}

class PackTest : public ::testing::Test {
 protected:
  // Packs through the store as the browser holds it, the card file open.
  // Returns the failure, if any.
  std::optional<FatalError> Pack() {
    RecordFiles files;
    CardStore store(files);
    store.OpenCardFile();
    try {
      PackCards(console_, store);
    } catch (const FatalError& error) {
      return error;
    }
    EXPECT_FALSE(files.IsOpen(kCardFile));
    EXPECT_FALSE(files.IsOpen(kWorkFile));
    return std::nullopt;
  }

  std::set<std::string> Entries() const {
    return testing::EntryNames(drive_.tessary());
  }

  TempDrive drive_;
  ScriptedBackend backend_;
  Console console_{backend_};
};

TEST_F(PackTest, KeepsTheWholeUnmarkedRecordsInOrder) {
  const std::string a = MakeRecord("Alpha", " ", "C1", "one", "two");
  const std::string b = MakeRecord("Bravo");
  const std::string c = AllBytesRecord(' ');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"none marked", a + b + c, a + b + c},
      {"all marked", Marked("A") + Marked("B"), ""},
      {"empty file", "", ""},
      {"partial last record", a + b + c.substr(0, 128), a + b},
      {"partial marked record", a + Marked("B").substr(0, 51), a},
      {"marks at start, middle and end",
       Marked("1") + a + Marked("2") + Marked("3") + b + c + Marked("4"),
       a + b + c},
      {"only a capital X marks",
       AllBytesRecord('x') + AllBytesRecord(' ') + AllBytesRecord('\0') +
           AllBytesRecord('Y') + AllBytesRecord('\xD8') + AllBytesRecord('X'),
       AllBytesRecord('x') + AllBytesRecord(' ') + AllBytesRecord('\0') +
           AllBytesRecord('Y') + AllBytesRecord('\xD8')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(drive_.card_file(), c.before);
    console_.WriteText("before the pack");
    const std::string screen = console_.grid().ToString();
    const int row = console_.row(), column = console_.column();

    EXPECT_EQ(Pack(), std::nullopt);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), c.after);
    EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
    // Nothing is written on the screen and the cursor stays.
    EXPECT_EQ(console_.grid().ToString(), screen);
    EXPECT_EQ(console_.row(), row);
    EXPECT_EQ(console_.column(), column);
  }
}

TEST_F(PackTest, CopiesFilesLongerThanOnePieceIntact) {
  // Several megabytes, more than one read or write of the copy, with marks
  // out of step with any power of two so that kept and dropped records meet
  // at every boundary.
  std::string before, after;
  for (int i = 0; i < 30000; ++i) {
    std::string record =
        MakeRecord("Card " + std::to_string(i), i % 7 == 3 ? "X" : " ");
    before += record;
    if (record[kMarkOffset] != 'X') after += record;
  }
  WriteFileBytes(drive_.card_file(), before);
  EXPECT_EQ(Pack(), std::nullopt);
  EXPECT_TRUE(ReadFileBytes(drive_.card_file()) == after);
}

TEST_F(PackTest, StalePackFilesAreEmptiedFirst) {
  // Left by a pack whose rename never happened, longer than the result, and
  // under two spellings: neither lends a record to the new card file.
  std::string stale;
  for (int i = 0; i < 10; ++i) stale += MakeRecord("Stale");
  WriteFileBytes(drive_.tessary() + "/TEMPFILE.TMP", stale);
  WriteFileBytes(drive_.tessary() + "/tempfile.tmp", stale);
  WriteFileBytes(drive_.card_file(),
                 MakeRecord("Keep 1") + Marked("Drop") + MakeRecord("Keep 2"));

  EXPECT_EQ(Pack(), std::nullopt);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()),
            MakeRecord("Keep 1") + MakeRecord("Keep 2"));
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

TEST_F(PackTest, NamesOnDiskMatchWithoutRegardToCase) {
  const std::string upper_card = drive_.tessary() + "/QUILLBOX.FIL";
  WriteFileBytes(upper_card, Marked("Drop") + MakeRecord("Keep"));
  WriteFileBytes(drive_.tessary() + "/TEMPFILE.TMP", MakeRecord("Stale"));

  EXPECT_EQ(Pack(), std::nullopt);
  EXPECT_EQ(Entries(), std::set<std::string>{"QUILLBOX.FIL"});
  EXPECT_EQ(ReadFileBytes(upper_card), MakeRecord("Keep"));
}

TEST_F(PackTest, FailedRenameLeavesTheCardFile) {
  // The rename lands on the first spelling in byte order, here a directory
  // that holds a file: rename(2) refuses to put a file in its place.
  const std::string before = Marked("Drop") + MakeRecord("Keep");
  WriteFileBytes(drive_.card_file(), before);
  std::filesystem::create_directory(drive_.tessary() + "/QUILLBOX.FIL");
  WriteFileBytes(drive_.tessary() + "/QUILLBOX.FIL/inside", "x");

  std::optional<FatalError> failure = Pack();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code(), ErrorCode::kPathFileAccessError);
  EXPECT_EQ(failure->operation(), Operation::kRunCommand);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), before);
  // The complete copy waits under the pack file's name.
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/tempfile.tmp"),
            MakeRecord("Keep"));
}

TEST_F(PackTest, WriteFaultLeavesTheCardFile) {
  // A file size limit stops the pack file's writes partway, as a full disk
  // would; the fault surfaces when the buffered file is flushed.
  std::string before;
  for (int i = 0; i < 64; ++i)
    before += MakeRecord("Card " + std::to_string(i));
  WriteFileBytes(drive_.card_file(), before);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 10 * kRecordLength;
  sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::optional<FatalError> failure = Pack();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code(), ErrorCode::kDeviceIoError);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), before);
}

TEST_F(PackTest, ReadOnlyDirectoryLeavesTheCardFile) {
  const std::string before = Marked("Drop") + MakeRecord("Keep");
  WriteFileBytes(drive_.card_file(), before);
  // Directory modes bind no one as root, so as root the pack runs in a child
  // that is nobody and owns the files.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chmod(drive_.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(drive_.tessary().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(drive_.card_file().c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(drive_.tessary().c_str(), 0555), 0);
  ExpectUnprivileged([&] {
    std::optional<FatalError> failure = Pack();
    bool held = failure && failure->code() == ErrorCode::kPathFileAccessError &&
                ReadFileBytes(drive_.card_file()) == before &&
                !FileExists(drive_.tessary() + "/tempfile.tmp");
    return std::string(held ? "" : "the pack did not refuse and keep the file");
  });
}

TEST(PackBrowserTest, ShowsCardOneOfThePackedFile) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), Marked("Gone") + MakeRecord("Second") +
                                        Marked("Gone too") +
                                        MakeRecord("Fourth"));
  BrowserRun packed;
  packed.Keys("===p");  // from card 4, lower case
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            MakeRecord("Second") + MakeRecord("Fourth"));

  // The screen is the one a fresh start on the packed file shows.
  BrowserRun fresh;
  fresh.Keys("");
  EXPECT_EQ(packed.Screen(), fresh.Screen());
  EXPECT_EQ(packed.console.grid().RowText(9, 10, 6), "Second");
  EXPECT_EQ(packed.console.grid().RowText(14, 53, 8), " 1 of  2");
}

}  // namespace
}  // namespace quillbox
