// The lock on the card directory, seen from a second process.
#include "store/card_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/errors.h"
#include "files/paths.h"
#include "support/failure.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::InChild;
using testing::TempDrive;

// What Acquire does in a fresh process: "locked", "unlocked", or the
// failure's message, path and detail.
std::string AcquireInChild() {
  return InChild([] {
           try {
             return std::string(CardLock::Acquire().locked() ? "locked"
                                                             : "unlocked");
           } catch (const FatalError& error) {
             return std::string(error.what()) + "|" + error.path() + "|" +
                    error.detail() + "|" +
                    (error.system_error() == EWOULDBLOCK ? "EWOULDBLOCK" : "");
           }
         })
      .value_or("no child");
}

TEST(CardLockTest, SecondProcessIsRefusedUntilTheLockEnds) {
  TempDrive drive;
  std::string expected_refusal =
      "Permission denied|" + drive.tessary() + "|another quillbox (pid " +
      std::to_string(getpid()) + ") holds the card file|EWOULDBLOCK";
  {
    CardLock lock = CardLock::Acquire();
    ASSERT_TRUE(lock.locked());
    EXPECT_EQ(AcquireInChild(), expected_refusal);
    // A move hands the one lock on; the moved-from object releases nothing.
    CardLock moved = std::move(lock);
    EXPECT_EQ(AcquireInChild(), expected_refusal);
  }
  EXPECT_EQ(AcquireInChild(), "locked");
}

TEST(CardLockTest, DirectoryIsMatchedAsPathsAre) {
  TempDrive drive;
  std::filesystem::rename(drive.tessary(), drive.path() + "/TESSARY");
  CardLock lock = CardLock::Acquire();
  EXPECT_TRUE(lock.locked());
  EXPECT_NE(AcquireInChild().find("|" + drive.path() + "/TESSARY|"),
            std::string::npos);

  std::filesystem::remove(drive.path() + "/TESSARY");
  EXPECT_EQ(testing::FailureOf([] { CardLock::Acquire(); }),
            ErrorCode::kPathNotFound);
}

// A program started beside the lock must not inherit it: it would hold the
// card file after the program ends.
TEST(CardLockTest, NotInheritedByPrograms) {
  TempDrive drive;
  testing::WriteFileBytes(drive.card_file(), "");
  CardLock lock = CardLock::Acquire();
  ASSERT_TRUE(lock.locked());
  // The child names the file behind each descriptor it has by device and
  // inode: a file of the test's elsewhere in the directory is no lock.
  std::FILE* listing =
      popen("exec stat -L -c '%d %i' /proc/self/fd/* 2>/dev/null", "r");
  ASSERT_NE(listing, nullptr);
  std::string held;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, listing)) held += buffer;
  pclose(listing);
  for (const std::string& locked : {drive.tessary(), drive.card_file()}) {
    struct stat info;
    ASSERT_EQ(stat(locked.c_str(), &info), 0);
    const std::string identity =
        std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + "\n";
    EXPECT_EQ(("\n" + held).find("\n" + identity), std::string::npos)
        << locked << " in\n"
        << held;
  }
}

TEST(CardLockTest, TwoNamesForOneFileAreOneCardFile) {
  // Two card directories whose Quillbox.fil is one file: the second is
  // refused as any second copy is.
  struct Case {
    const char* name;
    void (*make)(const TempDrive& first, const TempDrive& second);
  };
  const Case cases[] = {
      {"a symlink to the other card file",
       [](const TempDrive& first, const TempDrive& second) {
         std::filesystem::create_symlink(first.card_file(), second.card_file());
       }},
      {"a hard link to the other card file",
       [](const TempDrive& first, const TempDrive& second) {
         std::filesystem::create_hard_link(first.card_file(),
                                           second.card_file());
       }},
      {"both symlinks to a file elsewhere, the second dangling at first",
       [](const TempDrive& first, const TempDrive& second) {
         std::filesystem::remove(first.card_file());
         std::filesystem::create_symlink(first / "cards.dat",
                                         first.card_file());
         std::filesystem::create_symlink(first / "cards.dat",
                                         second.card_file());
       }},
  };
  for (const Case& c : cases) {
    TempDrive second;
    TempDrive first;  // the drive from here on
    testing::WriteFileBytes(first.card_file(), "");
    c.make(first, second);
    CardLock lock = CardLock::Acquire();
    ASSERT_TRUE(lock.locked());
    std::string refused = InChild([&] {
                            SetDriveRoot(second.path());
                            try {
                              CardLock::Acquire();
                              return std::string("not refused");
                            } catch (const FatalError& error) {
                              return error.detail();
                            }
                          }).value_or("no child");
    EXPECT_NE(refused.find("holds the card file"), std::string::npos)
        << c.name << ": " << refused;
  }
}

}  // namespace
}  // namespace quillbox
