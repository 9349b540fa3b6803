/*
 * Checks how backslash paths are turned into real files under a drive root, and which error code
 * comes out when that fails. ResolvePath starts from the root that SetDriveRoot stores, matches
 * names on disk without regard to ASCII case, and reports the directory, the name and whether the
 * entry exists. A missing last name is a normal result, while a missing directory throws
 * FatalError. The error tests check the code, the operation and the errno carried by that
 * exception, and the errno table is tested on its own.
 */
#include "files/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/failure.h"
#include "support/faults.h"
#include "support/temp_dir.h"
#include "support/unprivileged_run.h"

namespace quillbox {
namespace {

using namespace std::string_literals;

using testing::FailureOf;
using testing::TempDir;
using testing::TempDrive;
using testing::WriteFileBytes;

TEST(PathsTest, DriveRootIsMadeAbsolute) {
  TempDir dir;
  std::filesystem::path cwd = std::filesystem::current_path();
  // The root is given relative to this directory, and the old one is restored before the check.
  // The expected value therefore holds only if the path was made absolute when it was set, not
  // when it is read. The trailing slash must go too.
  std::filesystem::current_path(dir.path());
  SetDriveRoot("drive/");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(DriveRoot(), dir.path() + "/drive");
}

TEST(PathsTest, ValidNames) {
  EXPECT_TRUE(IsValidName("Quillbox.fil"));
  EXPECT_TRUE(IsValidName("...")) << "only . and .. are special";
  // The last entry needs its explicit length: as a plain literal it would end at the NUL and be
  // tested as "a".
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "a/b", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsValidName(bad)) << bad;
  }
}

TEST(PathsTest, ExactMatchWinsElseFirstInByteOrder) {
  TempDrive drive;
  for (const char* name :
       {"quillbox.fil", "Quillbox.fil", "QUILLBOX.FIL", "\xc9t\xe9"}) {
    WriteFileBytes(drive.tessary() + "/" + name, "");
  }
  // The name a path resolves to, and whether that entry is there.
  auto resolved = [&](std::string_view name) {
    ResolvedPath path =
        ResolvePath("\\Tessary\\" + std::string(name), Operation::kResolvePath);
    return std::make_pair(path.name, path.exists);
  };
  EXPECT_EQ(resolved("Quillbox.fil"), std::make_pair("Quillbox.fil"s, true));
  EXPECT_EQ(resolved("quillbox.fil"), std::make_pair("quillbox.fil"s, true));
  // No entry has this exact spelling and three match it when folded. 'Q' (0x51) and 'U' (0x55)
  // sort below 'q' (0x71) and 'u' (0x75), so the all-capitals name comes first.
  EXPECT_EQ(resolved("QuillBox.Fil"), std::make_pair("QUILLBOX.FIL"s, true));
  // With no match, the name keeps the spelling that was asked for.
  EXPECT_EQ(resolved("Quillbox.wrk"), std::make_pair("Quillbox.wrk"s, false));
  // Only ASCII letters fold.
  EXPECT_EQ(resolved("\xc9T\xc9"), std::make_pair("\xc9T\xc9"s, false));
  EXPECT_EQ(resolved("\xc9T\xe9"), std::make_pair("\xc9t\xe9"s, true));
}

TEST(PathsTest, ResolvesEveryComponentWithoutRegardToCase) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), "");
  ResolvedPath found =
      ResolvePath("\\tessary\\QUILLBOX.FIL", Operation::kOpenRecordFile);
  EXPECT_EQ(found.directory, drive.tessary());
  EXPECT_EQ(found.name, "Quillbox.fil");
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.full(), drive.card_file());

  // The directory still takes its spelling from the disk; only the missing last name stays as
  // typed.
  ResolvedPath missing =
      ResolvePath("\\TESSARY\\Quillbox.Wrk", Operation::kOpenRecordFile);
  EXPECT_EQ(missing.full(), drive.tessary() + "/Quillbox.Wrk");
  EXPECT_FALSE(missing.exists);
}

TEST(PathsTest, ResolveFailures) {
  TempDrive drive;
  // A regular file, so using it as a directory must give kPathNotFound although the entry exists.
  WriteFileBytes(drive / "Plain", "");
  struct Case {
    std::string path;
    ErrorCode code;
  } cases[] = {
      {"\\Missing\\Quillbox.fil", ErrorCode::kPathNotFound},
      {"\\Plain\\Quillbox.fil", ErrorCode::kPathNotFound},
      {"\\Tessary\\", ErrorCode::kBadFileName},
      {"\\Tessary\\..", ErrorCode::kBadFileName},
      {"\\..\\Tessary\\Quillbox.fil", ErrorCode::kBadFileName},
      {"\\Tessary\\\\Quillbox.fil", ErrorCode::kBadFileName},
      {"\\Tessary\\a/b", ErrorCode::kBadFileName},
      {"\\Tessary\\" + std::string(256, 'x'), ErrorCode::kBadFileName},
  };
  // The bad names include empty ones, from a trailing or doubled backslash, and one of 256 bytes,
  // one over Linux's usual limit of 255.
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf([&] { ResolvePath(c.path, Operation::kDeleteFile); }),
              c.code)
        << c.path;
  }
  try {
    ResolvePath("\\Missing\\x", Operation::kDeleteFile);
    ADD_FAILURE() << "resolved a missing directory";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.operation(), Operation::kDeleteFile);
  }
}

TEST(PathsTest, ErrorFromErrnoFollowsTheTable) {
  struct Case {
    int error;
    // Matters for ENOENT, the one error tested both ways: the file is missing when deleting, the
    // path otherwise.
    bool deleting;
    ErrorCode code;
  } cases[] = {
      {ENOSPC, false, ErrorCode::kDiskFull},
      {EDQUOT, false, ErrorCode::kDiskFull},
      {ENOENT, false, ErrorCode::kPathNotFound},
      {ENOENT, true, ErrorCode::kFileNotFound},
      {ENOTDIR, false, ErrorCode::kPathNotFound},
      {EACCES, false, ErrorCode::kPathFileAccessError},
      {EPERM, true, ErrorCode::kPathFileAccessError},
      {EROFS, false, ErrorCode::kPermissionDenied},
      {EWOULDBLOCK, false, ErrorCode::kPermissionDenied},
      {EMFILE, false, ErrorCode::kTooManyFiles},
      {ENFILE, false, ErrorCode::kTooManyFiles},
      {EIO, false, ErrorCode::kDeviceIoError},
      {ENAMETOOLONG, false, ErrorCode::kBadFileName},
      {EINVAL, false, ErrorCode::kDeviceIoError},
      {ELOOP, false, ErrorCode::kDeviceIoError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorFromErrno(c.error, c.deleting), c.code)
        << std::strerror(c.error) << (c.deleting ? " deleting" : "");
  }
}

TEST(PathsTest, TooLongAPathIsBadFileName) {
  // Each directory a valid name, together longer than a path may be.
  TempDrive drive;
  std::string deep = drive.path();
  const std::string part(200, 'd');
  // Descends by descriptor, because mkdir on the full path would itself fail with ENAMETOOLONG
  // once the path grew too long.
  int dir = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(mkdirat(dir, part.c_str(), 0755), 0);
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    // Adds 201 bytes a round, so 24 rounds add 4824, past Linux's PATH_MAX of 4096.
    deep += "/" + part;
  }
  ASSERT_EQ(mkdirat(dir, "Tessary", 0755), 0);
  close(dir);
  SetDriveRoot(deep);
  try {
    ResolvePath("\\Tessary\\Quillbox.fil", Operation::kOpenRecordFile);
    ADD_FAILURE() << "resolved a path of " << deep.size() << " bytes";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.code(), ErrorCode::kBadFileName);
    // Shows that the code came from the system's refusal of the length, not from the check on
    // single names.
    EXPECT_EQ(error.system_error(), ENAMETOOLONG);
  }
}

TEST(PathsTest, DirectoriesThatMayNotBeSearchedAreAccessErrors) {
  TempDrive drive;
  if (!testing::CanRunUnprivileged(drive)) GTEST_SKIP() << "root only here";
  WriteFileBytes(drive.card_file(), "");
  std::filesystem::create_directory(drive / "Closed");
  std::filesystem::create_directory(drive / "Unlisted");
  std::filesystem::create_directory(drive / "Unlisted/Inner");
  // Mode 0 denies search as well as listing, so even an exact name below it cannot be looked up.
  chmod((drive / "Closed").c_str(), 0);
  chmod((drive / "Unlisted").c_str(), 0111);  // searched, not listed
  testing::ExpectUnprivileged([&] {
    struct Case {
      const char* path;
      // Empty means that the path must resolve. New.fil does so although its directory cannot be
      // listed for other spellings; INNER, needed as a directory, fails instead.
      std::optional<ErrorCode> code;
    } cases[] = {
        {"\\Closed\\Quillbox.fil", ErrorCode::kPathFileAccessError},
        {"\\Closed\\Inner\\Quillbox.fil", ErrorCode::kPathFileAccessError},
        // The exact name is found without a listing, another spelling not.
        {"\\Unlisted\\Inner\\Quillbox.fil", std::nullopt},
        {"\\Unlisted\\INNER\\Quillbox.fil", ErrorCode::kPathFileAccessError},
        {"\\Unlisted\\New.fil", std::nullopt},
        {"\\Tessary\\Quillbox.fil", std::nullopt},
    };
    std::string failures;
    for (const Case& c : cases) {
      std::optional<ErrorCode> got =
          FailureOf([&] { ResolvePath(c.path, Operation::kOpenRecordFile); });
      // Comparing the optionals catches a wrong code, an unexpected failure and an unexpected
      // success alike.
      if (got != c.code) {
        failures += std::string(c.path) + ": got " +
                    (got ? std::string(ErrorMessage(*got)) : "no failure") +
                    "\n";
      }
    }
    return failures;
  });
}

}  // namespace
}  // namespace quillbox
