#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/failure.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::FailureOf;
using testing::TempDir;
using testing::TempDrive;
using testing::WriteFileBytes;

TEST(PathsTest, DriveRootIsMadeAbsolute) {
  TempDir dir;
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  SetDriveRoot("drive/");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(DriveRoot(), dir.path() + "/drive");
}

TEST(PathsTest, ValidNames) {
  EXPECT_TRUE(IsValidName("Quillbox.fil"));
  EXPECT_TRUE(IsValidName("...")) << "only . and .. are special";
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "a/b", std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(IsValidName(bad)) << bad;
  }
}

TEST(PathsTest, ExactMatchWinsElseFirstInByteOrder) {
  TempDir dir;
  for (const char* name :
       {"quillbox.fil", "Quillbox.fil", "QUILLBOX.FIL", "\xc9t\xe9"}) {
    WriteFileBytes(dir / name, "");
  }
  EXPECT_EQ(MatchEntry(dir.path(), "Quillbox.fil"), "Quillbox.fil");
  EXPECT_EQ(MatchEntry(dir.path(), "quillbox.fil"), "quillbox.fil");
  EXPECT_EQ(MatchEntry(dir.path(), "QuillBox.Fil"), "QUILLBOX.FIL");
  EXPECT_EQ(MatchEntry(dir.path(), "Quillbox.wrk"), std::nullopt);
  // Only ASCII letters fold.
  EXPECT_EQ(MatchEntry(dir.path(), "\xc9T\xc9"), std::nullopt);
  EXPECT_EQ(MatchEntry(dir.path(), "\xc9T\xe9"), "\xc9t\xe9");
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

  ResolvedPath missing =
      ResolvePath("\\TESSARY\\Quillbox.Wrk", Operation::kOpenRecordFile);
  EXPECT_EQ(missing.full(), drive.tessary() + "/Quillbox.Wrk");
  EXPECT_FALSE(missing.exists);
}

TEST(PathsTest, ResolveFailures) {
  TempDrive drive;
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

}  // namespace
}  // namespace quillbox
