/*
 * Makes the scratch directories tests work in, removes them afterwards, and reads and writes files
 * in them. TempDir creates the path; TempDrive, built on top of it, adds the Tessary directory and
 * hands the path to SetDriveRoot. Helpers that cannot open their file throw, while FileExists
 * answers false on an error.
 */
#include "support/temp_dir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "files/paths.h"

namespace quillbox::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/quillbox-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a mutable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Undo read-only modes a test may have left on its directories so that
  // removal can proceed. Never through a link: it may lead to /dev/null.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links, so a link to a directory passes it and needs the second test.
    if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    // Adding keeps the other bits, 0500 becoming 0700, and comes before increment descends into
    // the directory.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

TempDrive::TempDrive() {
  std::filesystem::create_directory(tessary());
  SetDriveRoot(path());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void RewriteInPlace(const std::string& path, std::string_view bytes) {
  // Opening with both in and out keeps the old content and needs an existing file: "ab" over
  // "wxyz" leaves "abyz".
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Brings a failed write to light before the check below.
  out.flush();
  if (!out) throw std::runtime_error("cannot rewrite " + path);
}

void AgeFile(const std::string& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

std::set<std::string> EntryNames(const std::string& dir) {
  std::set<std::string> names;
  // Hidden names count too; the iterator itself leaves out "." and "..".
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace quillbox::testing
