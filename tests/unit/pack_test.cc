#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/file_commands.h"
#include "companions/companions.h"
#include "files/errors.h"
#include "files/record_file.h"
#include "files/work_file.h"
#include "store/card_store.h"
#include "support/browser_run.h"
#include "support/cards.h"
#include "support/descriptors.h"
#include "support/failure.h"
#include "support/faults.h"
#include "support/process_run.h"
#include "support/scripted_backend.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"
#include "terminal/console.h"

namespace quillbox {
namespace {

using testing::BrowserRun;
using testing::ChildrenHolding;
using testing::ExpectUnprivileged;
using testing::FileExists;
using testing::kNobody;
using testing::MakeRecord;
using testing::ReadFileBytes;
using testing::TempDrive;
using testing::UnlinkedDescriptorsOn;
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

TEST_F(PackTest, LongRunsOfKeptCardsCopyIntact) {
  // Runs of kept cards about as long as one the kernel copies, and much
  // longer, so that they meet marked cards, reads and writes everywhere.
  struct Case {
    const char* name;
    std::vector<int> runs;  // kept cards, one marked card between runs
  } cases[] = {
      {"around the kernel's length", {255, 256, 257, 1, 511, 512, 513}},
      {"nothing marked", {20000}},
      {"long runs at both ends", {3000, 2, 3000}},
      {"more than one write of short runs, then a long one", {9, 9, 9, 9000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before, after;
    int n = 0;
    for (size_t r = 0; r < c.runs.size(); ++r) {
      if (r > 0) before += Marked("Dropped " + std::to_string(n++));
      for (int i = 0; i < c.runs[r]; ++i) {
        std::string record = MakeRecord("Kept " + std::to_string(n++));
        before += record;
        after += record;
      }
    }
    WriteFileBytes(drive_.card_file(), before);
    EXPECT_EQ(Pack(), std::nullopt);
    EXPECT_TRUE(ReadFileBytes(drive_.card_file()) == after);
  }
}

TEST_F(PackTest, PacksOnOneProcessorWithOneThread) {
  std::string before, after;
  for (int i = 0; i < 20000; ++i) {
    std::string record = i % 5000 < 3 ? Marked("Dropped") : MakeRecord("Kept");
    before += record;
    if (record[kMarkOffset] != 'X') after += record;
  }
  WriteFileBytes(drive_.card_file(), before);
  std::optional<std::string> failure = testing::InChild([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) testing::NotHereInChild();
    if (std::optional<FatalError> error = Pack())
      return std::string(error->what());
    return std::string(ReadFileBytes(drive_.card_file()) == after ? ""
                                                                  : "wrong\n");
  });
  if (!failure) GTEST_SKIP() << "no child here";
  EXPECT_EQ(*failure, "");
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

TEST_F(PackTest, ReplacesTheEntryItReadWhateverOtherSpellingsExist) {
  // Other spellings beside the card file, one of them the exact name of the
  // rename command and one a directory: neither is touched.
  const std::string other = MakeRecord("Other file", "X");
  WriteFileBytes(drive_.card_file(), Marked("Drop") + MakeRecord("Keep"));
  WriteFileBytes(drive_.tessary() + "/Quillbox.Fil", other);
  std::filesystem::create_directory(drive_.tessary() + "/QUILLBOX.FIL");
  WriteFileBytes(drive_.tessary() + "/QUILLBOX.FIL/inside", "x");

  EXPECT_EQ(Pack(), std::nullopt);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), MakeRecord("Keep"));
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/Quillbox.Fil"), other);
  EXPECT_EQ(ReadFileBytes(drive_.tessary() + "/QUILLBOX.FIL/inside"), "x");
  EXPECT_EQ(Entries(), (std::set<std::string>{"Quillbox.fil", "Quillbox.Fil",
                                              "QUILLBOX.FIL"}));
}

TEST_F(PackTest, FailedRenameLeavesTheCardFileAndNoCopy) {
  // A mount on the card file's name: rename(2) cannot replace it.
  const std::string before = Marked("Drop") + MakeRecord("Keep");
  WriteFileBytes(drive_.card_file(), before);
  std::optional<std::string> failures = testing::InMountNamespace([&] {
    const std::string card = drive_.card_file();
    if (mount(card.c_str(), card.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      testing::NotHereInChild();
    }
    std::optional<FatalError> failure = Pack();
    std::string failures;
    if (!failure || failure->code() != ErrorCode::kPathFileAccessError) {
      failures += "not a Path/File access error\n";
    }
    if (ReadFileBytes(drive_.card_file()) != before) failures += "changed\n";
    if (Entries() != std::set<std::string>{"Quillbox.fil"}) {
      failures += "the copy is left\n";
    }
    return failures;
  });
  if (!failures) GTEST_SKIP() << "no private mount here";
  EXPECT_EQ(*failures, "");
}

TEST_F(PackTest, CopyTakesTheModeAndOwnerOfTheCardFile) {
  const bool root = geteuid() == 0;
  for (mode_t mode : {0600, 0640, 0604, 0666}) {
    WriteFileBytes(drive_.card_file(), Marked("Drop") + MakeRecord("Keep"));
    ASSERT_EQ(chmod(drive_.card_file().c_str(), mode), 0);
    // Only root can show that the owner is kept as well.
    if (root) {
      ASSERT_EQ(chown(drive_.card_file().c_str(), 65534, 65534), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(drive_.card_file().c_str(), &before), 0);

    ASSERT_EQ(Pack(), std::nullopt);
    struct stat after;
    ASSERT_EQ(stat(drive_.card_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), MakeRecord("Keep"));
  }
}

TEST_F(PackTest, SymlinkedCardFileStaysALinkToThePackedFile) {
  // The link points out of the card directory, to a name of its own.
  std::filesystem::create_directory(drive_ / "Data");
  const std::string target = drive_ / "Data/cards.bin";
  WriteFileBytes(target, Marked("Drop") + MakeRecord("Keep"));
  std::filesystem::create_symlink("../Data/cards.bin", drive_.card_file());

  EXPECT_EQ(Pack(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(drive_.card_file()));
  EXPECT_EQ(std::filesystem::read_symlink(drive_.card_file()),
            "../Data/cards.bin");
  EXPECT_EQ(ReadFileBytes(target), MakeRecord("Keep"));
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
  EXPECT_EQ(testing::EntryNames(drive_ / "Data"),
            std::set<std::string>{"cards.bin"});
}

TEST_F(PackTest, FileTooLongForItsOffsetsFailsBeforeWriting) {
  // Grown by another program to a sparse 100 GB while the browser shows
  // it: its records past 4 GiB cannot be reached, so nothing of it may be
  // copied.
  WriteFileBytes(drive_.card_file(), Marked("Drop"));
  RecordFiles files;
  CardStore store(files);
  store.OpenCardFile();
  std::error_code error;
  constexpr uintmax_t kLength = uintmax_t{100} << 30;
  std::filesystem::resize_file(drive_.card_file(), kLength, error);
  if (error) GTEST_SKIP() << "no sparse file of that size here";

  std::optional<FatalError> failure =
      testing::FatalErrorOf([&] { PackCards(console_, store); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->code(), ErrorCode::kBadRecordNumber);
  EXPECT_EQ(failure->detail(), kPastTheLargest);
  EXPECT_EQ(std::filesystem::file_size(drive_.card_file()), kLength);
  EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
}

TEST_F(PackTest, WriteFaultLeavesTheCardFile) {
  // A file size limit stops the pack file's writes partway, as a full disk
  // would: in a small file when the buffered file is flushed at the end, in
  // a large one while the reader still reads (with two threads, it must
  // stop too).
  std::string small;
  for (int i = 0; i < 64; ++i) small += MakeRecord("Card " + std::to_string(i));
  std::string large;
  for (int i = 0; i < 65536; ++i) {
    const std::string heading = "Card " + std::to_string(i);
    large += i % 2 == 0 ? MakeRecord(heading) : Marked(heading);
  }
  for (const std::string& before : {small, large}) {
    SCOPED_TRACE(std::to_string(before.size() / kRecordLength) + " cards");
    WriteFileBytes(drive_.card_file(), before);
    std::optional<FatalError> failure;
    {
      testing::FileSizeLimit limit(10 * kRecordLength);
      failure = Pack();
    }
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), ErrorCode::kDiskFull);
    EXPECT_EQ(failure->system_error(), EFBIG);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), before);
    // The partial copy is gone: it would take space and hold nothing unique.
    EXPECT_EQ(Entries(), std::set<std::string>{"Quillbox.fil"});
  }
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

TEST_F(PackTest, CardFileThatMayNotBeWrittenIsRefusedBeforeAnyCopy) {
  // Its directory may be written, so only the card file's own mode stops
  // the pack.
  const std::string before = Marked("Drop") + MakeRecord("Keep");
  WriteFileBytes(drive_.card_file(), before);
  if (!testing::CanRunUnprivileged(drive_)) GTEST_SKIP() << "root only here";
  if (geteuid() == 0) {
    ASSERT_EQ(chown(drive_.tessary().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(drive_.card_file().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(drive_.card_file().c_str(), 0444), 0);
  testing::ExpectUnprivileged([&] {
    std::optional<FatalError> failure = Pack();
    std::string failures;
    if (!failure || failure->code() != ErrorCode::kPathFileAccessError ||
        failure->operation() != Operation::kOpenRecordFile) {
      failures += "not the refusal of the read-write open\n";
    }
    if (Entries() != std::set<std::string>{"Quillbox.fil"}) {
      failures += "a copy was made\n";
    }
    return failures;
  });
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), before);
  EXPECT_EQ(std::filesystem::status(drive_.card_file()).permissions(),
            std::filesystem::perms(0444));
}

TEST_F(PackTest, ReadOnlyMediumIsPermissionDenied) {
  const std::string before = Marked("Drop") + MakeRecord("Keep");
  std::optional<std::string> failures = testing::InMountNamespace([&] {
    testing::MountTmpfs(drive_.tessary(), 1 << 20);
    WriteFileBytes(drive_.card_file(), before);
    testing::RemountReadOnly(drive_.tessary());
    std::optional<FatalError> failure = Pack();
    std::string failures;
    if (!failure || failure->code() != ErrorCode::kPermissionDenied) {
      failures += std::string("got ") +
                  (failure ? failure->what() : "no failure") + "\n";
    }
    if (ReadFileBytes(drive_.card_file()) != before) failures += "changed\n";
    return failures;
  });
  if (!failures) GTEST_SKIP() << "no private mount here";
  EXPECT_EQ(*failures, "");
}

TEST_F(PackTest, TheOldFileIsKeptOpenAcrossTheRenameUntilReleased) {
  WriteFileBytes(drive_.card_file(), Marked("Gone") + MakeRecord("Kept"));
  struct stat old_file;
  ASSERT_EQ(stat(drive_.card_file().c_str(), &old_file), 0);
  {
    RecordFiles files;
    CardStore store(files);
    store.OpenCardFile();
    PackCards(console_, store);
    EXPECT_EQ(ReadFileBytes(drive_.card_file()), MakeRecord("Kept"));
    EXPECT_EQ(UnlinkedDescriptorsOn(old_file.st_ino), 1);
    EXPECT_FALSE(files.IsOpen(kCardFile));
    files.ReleaseKept();
    // Let go here at once; a process of its own frees it, holding nothing
    // else (no terminal for anyone to wait on).
    EXPECT_EQ(UnlinkedDescriptorsOn(old_file.st_ino), 0);
    for (int descriptors : ChildrenHolding(old_file)) {
      EXPECT_EQ(descriptors, 1);
    }
  }
  // And it does free it.
  while (!ChildrenHolding(old_file).empty()) std::this_thread::yield();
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

// Another program's save of `records` cards, first "Theirs", renamed over
// the card file; returns its bytes.
template <int records>
std::string SaveOver(const TempDrive& d) {
  const std::string theirs = MakeRecord("Theirs") + testing::Cards(records - 1);
  WriteFileBytes(d.tessary() + "/saved", theirs);
  std::filesystem::rename(d.tessary() + "/saved", d.card_file());
  return theirs;
}

TEST_F(PackTest, ACardFileChangedDuringTheCopyIsLeftToTheOtherProgram) {
  // The copy is complete when another program saves over the card file,
  // cuts it or rewrites it: renaming the copy in now would drop what that
  // program wrote. Replacements shorter than, as long as and longer than the
  // file, so that no length rule stands in for the identity.
  struct Case {
    const char* name;
    // Changes the card file and returns what it then holds.
    std::string (*change)(const TempDrive&);
  };
  const Case cases[] = {
      {"renamed over, shorter", SaveOver<1>},
      {"renamed over, as long", SaveOver<3>},
      {"renamed over, longer", SaveOver<5>},
      {"rewritten in place",
       [](const TempDrive& d) {
         testing::RewriteInPlace(d.card_file(), MakeRecord("Theirs"));
         return ReadFileBytes(d.card_file());
       }},
      {"truncated",
       [](const TempDrive& d) {
         std::filesystem::resize_file(d.card_file(), kRecordLength);
         return ReadFileBytes(d.card_file());
       }},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    WriteFileBytes(drive.card_file(),
                   Marked("Drop") + MakeRecord("Keep") + MakeRecord("Also"));
    testing::AgeFile(drive.card_file());
    RecordFiles files;
    CardStore store(files);
    store.OpenCardFile();
    const CopySource source = CardsToCopy(files);
    std::optional<FatalError> failure;
    std::string theirs;
    {
      WorkFile copy(files, kCardFile, source.entry, kWorkFile, kRecordLength,
                    "\\Tessary\\tempfile.tmp");
      files.AppendRecords(kWorkFile, MakeRecord("Keep") + MakeRecord("Also"));
      theirs = c.change(drive);
      try {
        copy.ReplaceOriginal();
      } catch (const FatalError& error) {
        failure = error;
      }
    }
    EXPECT_EQ(ReadFileBytes(drive.card_file()), theirs) << c.name;
    EXPECT_TRUE(failure.has_value()) << c.name;
    if (!failure) continue;
    EXPECT_EQ(failure->code(), ErrorCode::kPathFileAccessError) << c.name;
    EXPECT_NE(failure->detail().find("changed by another program"),
              std::string::npos)
        << c.name;
    EXPECT_EQ(testing::EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"})
        << c.name;
  }
}

TEST_F(PackTest, AFailedCopyRemovesOnlyTheFileItMade) {
  // Another program's file put at the work name while the copy is written
  // is that program's: a copy that fails leaves it where it stands.
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("Keep"));
  RecordFiles files;
  CardStore store(files);
  store.OpenCardFile();
  const std::string work_name = drive.tessary() + "/tempfile.tmp";
  {
    const CopySource source = CardsToCopy(files);
    WorkFile copy(files, kCardFile, source.entry, kWorkFile, kRecordLength,
                  "\\Tessary\\tempfile.tmp");
    WriteFileBytes(drive.tessary() + "/theirs", "their notes");
    std::filesystem::rename(drive.tessary() + "/theirs", work_name);
  }  // the copy given up, as a failure part way leaves it
  EXPECT_EQ(ReadFileBytes(work_name), "their notes");
  EXPECT_EQ(ReadFileBytes(drive.card_file()), MakeRecord("Keep"));
}

// The card file a link to Data/cards.dat, among files of other programs
// whose names pack and sort use in the card directory.
class ForeignFilesTest : public ::testing::TestWithParam<const char*> {
 protected:
  ForeignFilesTest() {
    std::filesystem::create_directory(data_);
    WriteFileBytes(data_ + "/cards.dat", MakeRecord("Keep") + Marked("Drop"));
    std::filesystem::create_symlink(data_ + "/cards.dat", drive_.card_file());
    for (const std::string& name : kForeign) {
      WriteFileBytes(data_ + "/" + name, "notes of " + name);
    }
  }

  const std::set<std::string> kForeign = {"TempFile.TMP", "tempfile.tmp",
                                          "QUILLBOX.WRK", "quillbox.imp",
                                          ".cards.dat.AbC123"};
  TempDrive drive_;
  const std::string data_ = drive_ / "Data";
};

TEST_P(ForeignFilesTest, SurviveBesideALinkedCardFile) {
  BrowserRun run;
  run.Keys(GetParam());
  EXPECT_FALSE(run.fatal.has_value()) << run.fatal->what();
  std::set<std::string> expected = kForeign;
  expected.insert("cards.dat");
  EXPECT_EQ(testing::EntryNames(data_), expected);
  for (const std::string& name : kForeign) {
    EXPECT_EQ(ReadFileBytes(data_ + "/" + name), "notes of " + name);
  }
  // Packed or sorted, the file is the new copy.
  EXPECT_EQ(ReadFileBytes(data_ + "/cards.dat"),
            GetParam() == std::string("P")
                ? MakeRecord("Keep")
                : Marked("Drop") + MakeRecord("Keep"));
  EXPECT_TRUE(std::filesystem::is_symlink(drive_.card_file()));
}

TEST_P(ForeignFilesTest, AHardLinkedCardFileIsNotReplaced) {
  // Replaced under one name, the other would keep the old cards.
  std::filesystem::remove(drive_.card_file());
  std::filesystem::create_hard_link(data_ + "/cards.dat", drive_.card_file());
  const std::string before = ReadFileBytes(drive_.card_file());
  BrowserRun run;
  run.Keys(GetParam());
  ASSERT_TRUE(run.fatal.has_value());
  EXPECT_EQ(run.fatal->code(), ErrorCode::kPathFileAccessError);
  EXPECT_NE(CauseLine(*run.fatal).find("2 hard links"), std::string::npos)
      << CauseLine(*run.fatal);
  EXPECT_EQ(ReadFileBytes(drive_.card_file()), before);
  EXPECT_EQ(std::filesystem::hard_link_count(drive_.card_file()), 2u);
  EXPECT_EQ(testing::EntryNames(drive_.tessary()),
            std::set<std::string>{"Quillbox.fil"});
}

INSTANTIATE_TEST_SUITE_P(PackAndSort, ForeignFilesTest,
                         ::testing::Values("P", "S"));

TEST(NotTheOwnerTest, PackSortAndImportNeedNotGiveTheCopyAway) {
  // Someone else's card file in someone else's directory, both open to all:
  // the copy cannot be given to the file's owner, and that stops nothing.
  if (geteuid() != 0) GTEST_SKIP() << "only root can make the files another's";
  struct Case {
    const char* what;
    std::string after;
  };
  const Case cases[] = {
      {"P", MakeRecord("b")},
      {"S", MakeRecord("a", "X") + MakeRecord("b")},
      {"import", MakeRecord("b") + MakeRecord("a", "X") + MakeRecord("c")},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    ASSERT_TRUE(testing::CanRunUnprivileged(drive));
    WriteFileBytes(drive.card_file(), MakeRecord("b") + MakeRecord("a", "X"));
    WriteFileBytes(drive / "new.csv", "heading\nc\n");
    ASSERT_EQ(chmod(drive.tessary().c_str(), 0777), 0);
    ASSERT_EQ(chmod(drive.card_file().c_str(), 0666), 0);
    ASSERT_EQ(chmod((drive / "new.csv").c_str(), 0644), 0);
    ExpectUnprivileged([&] {
      std::string failures;
      if (c.what == std::string("import")) {
        std::string csv = drive / "new.csv";
        std::vector<char*> argv = {const_cast<char*>("quillbox"),
                                   const_cast<char*>("import"), csv.data()};
        std::optional<int> status = RunCompanion(3, argv.data());
        if (status != 0) failures += "the import failed\n";
      } else {
        BrowserRun run;
        run.Keys(c.what);
        if (run.fatal) failures += std::string(run.fatal->what()) + "\n";
      }
      if (ReadFileBytes(drive.card_file()) != c.after) {
        failures += "not the new card file\n";
      }
      return failures;
    });
    EXPECT_EQ(testing::EntryNames(drive.tessary()),
              std::set<std::string>{"Quillbox.fil"})
        << c.what;
  }
}

TEST(PlantedLinkTest, AWorkNameNeverLeadsIntoAnotherFile) {
  // Another user, in a card directory that all may write and that is not
  // sticky, keeps putting links to the victim's own file at every work name
  // while pack, sort and import run.
  if (geteuid() != 0) GTEST_SKIP() << "only root can be two users";
  TempDrive drive;
  ASSERT_TRUE(testing::CanRunUnprivileged(drive));
  ASSERT_EQ(chmod(drive.tessary().c_str(), 0777), 0);
  const std::string victim = drive / "precious.txt";
  WriteFileBytes(victim, "precious");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  std::string csv = drive / "new.csv";
  WriteFileBytes(csv, "heading\nc\n");
  std::vector<std::string> links;
  for (const char* name : {"tempfile.tmp", "Quillbox.wrk", "Quillbox.imp"}) {
    links.push_back(drive.tessary() + "/" + name);
  }
  testing::OtherUserLoop planter([&] {
    // Mostly refused: the name is taken.
    for (const std::string& link : links) {
      (void)!symlink(victim.c_str(), link.c_str());
    }
  });
  for (int round = 0; round < 20; ++round) {
    for (const std::string what : {"P", "S", "import"}) {
      WriteFileBytes(drive.card_file(), MakeRecord("b") + MakeRecord("a", "X"));
      if (what == "import") {
        std::vector<char*> argv = {const_cast<char*>("quillbox"),
                                   const_cast<char*>("import"), csv.data()};
        RunCompanion(3, argv.data());
      } else {
        BrowserRun run;
        run.Keys(what);
      }
    }
  }
  EXPECT_GT(planter.Stop(), 0);
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  struct stat info;
  ASSERT_EQ(lstat(victim.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 0u);
}

}  // namespace
}  // namespace quillbox
