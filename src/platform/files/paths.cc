// Where the system's paths lie on this machine, and how their names are
// matched to the entries that exist.
#include "files/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/descriptor_io.h"
#include "text/letter_case.h"

namespace quillbox {
namespace {

// Shared by DriveRoot and SetDriveRoot. An empty string means the root is not settled yet; as a
// local static it is built at first use, whatever order other statics start in.
std::string& StoredRoot() {
  static std::string root;
  return root;
}

// A relative `dir` is taken from the working directory: "data/" in /home/u becomes "/home/u/data".
// Where getcwd fails it stays relative. The loop that drops trailing slashes stops at one
// character, so "/" survives.
std::string MakeAbsolute(std::string dir) {
  if (dir.empty() || dir.front() != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (getcwd(cwd.data(), cwd.size()) != nullptr) {
      std::string base = cwd.data();
      dir = base == "/" ? "/" + dir : base + "/" + dir;
    }
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A variable set to nothing counts as unset, so the choice falls through to the next source, then
// to the password entry and at last to "/".
std::string RootFromEnvironment() {
  const char* drive = std::getenv("QUILLBOX_DRIVE");
  if (drive != nullptr && *drive != '\0') return drive;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return "/";
}

std::string JoinPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entry of `dir` that `name` matches, or nothing; `error` is the errno
// that kept the directory from being searched or listed, 0 when it was.
struct Match {
  std::optional<std::string> name;
  int error = 0;
  bool unlisted = false;  // searched for the exact name, but not listed
};

// Tries the name as spelled first, so an exact entry wins over other spellings and needs no
// listing. Symlinks are not followed, so a dangling link still counts as an entry.
Match FindEntry(const std::string& dir, std::string_view name) {
  struct stat info;
  std::string exact = JoinPath(dir, name);
  if (fstatat(AT_FDCWD, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return {std::string(name), 0};
  }
  // Listing helps only where the name is absent; another error, such as EACCES, means the
  // directory could not be searched.
  if (errno != ENOENT) return {std::nullopt, errno};
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
  if (!stream) return {std::nullopt, errno, true};
  Match match;
  while (const dirent* entry = readdir(stream.get())) {
    std::string_view candidate = entry->d_name;
    // readdir promises no order, so the lowest spelling in byte order is kept: for "quill.fil",
    // "QUILL.FIL" wins over "Quill.fil".
    if (SameIgnoringCase(candidate, name) &&
        (!match.name || candidate < *match.name)) {
      match.name = std::string(candidate);
    }
  }
  return match;
}

// A word the shell reads back as `text`.
std::string ShellQuoted(std::string_view text) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "_/.,:@%+=-";
  if (!text.empty() && text.find_first_not_of(kPlain) == text.npos) {
    return std::string(text);
  }
  // Inside single quotes the shell takes every character literally but the quote itself, which
  // must close, escape and reopen: it's becomes 'it'\''s'. Empty text becomes '', still a word.
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A directory of the path that is not there; the user learns how to make
// it, with its parents where those are missing too.
[[noreturn]] void NoSuchDirectory(const std::string& missing,
                                  bool parent_exists, Operation operation) {
  throw FatalError(ErrorCode::kPathNotFound, operation, ENOENT, missing,
                   std::string("no such directory; create it with: mkdir ") +
                       (parent_exists ? "" : "-p ") + ShellQuoted(missing));
}

}  // namespace

const std::string& DriveRoot() {
  std::string& root = StoredRoot();
  // Once settled, the root ignores later changes to the environment. The reference returned does
  // show a later SetDriveRoot.
  if (root.empty()) root = MakeAbsolute(RootFromEnvironment());
  return root;
}

void SetDriveRoot(std::string root) {
  StoredRoot() = MakeAbsolute(std::move(root));
}

bool IsValidName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // A slash would make several components of one name, and a NUL would end the C string early, so
  // the system would see another name.
  return name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string> MatchingEntries(const std::string& dir,
                                         std::string_view name) {
  std::vector<std::string> matches;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
  if (!stream) return matches;
  while (const dirent* entry = readdir(stream.get())) {
    if (SameIgnoringCase(entry->d_name, name))
      matches.emplace_back(entry->d_name);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

ResolvedPath ResolvePath(std::string_view path, Operation operation) {
  const std::string given(path);
  std::vector<std::string_view> parts;
  // One leading backslash is dropped. A second one, a doubled one or a trailing one leaves an
  // empty part, which IsValidName refuses, as it does the single empty part of an empty path.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  for (;;) {
    size_t cut = path.find('\\');
    parts.push_back(path.substr(0, cut));
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  // Every part is checked before the disk is touched, so a bad name is reported as such even below
  // a missing directory.
  for (std::string_view part : parts) {
    if (!IsValidName(part)) Fail(operation, ErrorCode::kBadFileName, 0, given);
    if (part.size() > NAME_MAX) {
      Fail(operation, ErrorCode::kBadFileName, ENAMETOOLONG, given);
    }
  }

  std::string dir = DriveRoot();
  // The path as far as it was found and then as given: what the user needs
  // to see to mend it.
  auto meant = [&](size_t from) {
    std::string full = dir;
    for (size_t i = from; i < parts.size(); ++i) {
      full = JoinPath(full, parts[i]);
    }
    return full;
  };
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Match entry = FindEntry(dir, parts[i]);
    // A directory that cannot be listed hides other spellings; one that
    // cannot be searched hides everything.
    if (entry.error == ENOENT) {
      // FindEntry gives ENOENT only when opendir does, so `dir` itself is missing, as the drive
      // root may be, and mkdir needs -p.
      NoSuchDirectory(JoinPath(dir, parts[i]), false, operation);
    }
    if (entry.error != 0) {
      Fail(operation, ErrorFromErrno(entry.error), entry.error, meant(i));
    }
    // Here `dir` was listed without a match, so its parent is there and plain mkdir is enough.
    if (!entry.name) NoSuchDirectory(JoinPath(dir, parts[i]), true, operation);
    std::string next = JoinPath(dir, *entry.name);
    struct stat info;
    // stat follows links where FindEntry did not: a link to a directory is accepted, a dangling
    // one fails here.
    if (stat(next.c_str(), &info) != 0) {
      int error = errno;
      Fail(operation, ErrorFromErrno(error), error, meant(i));
    }
    if (!S_ISDIR(info.st_mode)) {
      Fail(operation, ErrorCode::kPathNotFound, ENOTDIR, meant(i));
    }
    dir = std::move(next);
  }
  ResolvedPath resolved;
  resolved.directory = dir;
  Match entry = FindEntry(dir, parts.back());
  resolved.exists = entry.name.has_value();
  resolved.name = entry.name.value_or(std::string(parts.back()));
  // PATH_MAX counts the closing NUL, so a path of exactly that many characters is already too
  // long. Tested before entry.error, so the length is reported rather than the errno of the
  // lookup.
  if (resolved.full().size() >= PATH_MAX) {
    Fail(operation, ErrorCode::kBadFileName, ENAMETOOLONG, resolved.full());
  }
  // Unlisted, the name as given may still be opened or created.
  if (entry.error != 0 && !entry.unlisted) {
    Fail(operation, ErrorFromErrno(entry.error), entry.error, resolved.full());
  }
  return resolved;
}

std::optional<ResolvedPath> RealEntry(std::string path) {
  // realpath fails on a dangling link, so the last component is followed by hand; the bound ends a
  // circle of links.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    char target[PATH_MAX];
    ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
    if (size <= 0) return std::nullopt;
    std::string next(target, static_cast<size_t>(size));
    // A relative target starts from the link's own directory: /a/b leading to "c" gives "/a/c".
    if (next.front() != '/') {
      size_t slash = path.rfind('/');
      next =
          (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + next;
    }
    path = std::move(next);
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  // Resolves the directory part alone, so the last name need not exist. realpath allocates the
  // result with malloc, hence std::free.
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(directory.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  ResolvedPath entry;
  entry.directory = real.get();
  entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info;
  entry.exists = lstat(entry.full().c_str(), &info) == 0;
  return entry;
}

bool SameFile(const std::string& one, const std::string& other) {
  struct stat a, b;
  // Inode numbers are unique only within one device, so both numbers are compared. A path that
  // cannot be reached matches nothing, not even itself.
  return stat(one.c_str(), &a) == 0 && stat(other.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {
constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// UniqueWorkName and IsUniqueWorkName both build on this length; if they disagreed, leftover work
// files would not be recognised.
constexpr size_t kUniqueLetters = 6;
}  // namespace

std::string UniqueWorkName(std::string_view stem) {
  unsigned char random[kUniqueLetters];
  if (getrandom(random, sizeof random, 0) != sizeof random) {
    // Without the kernel's randomness, the clock and the process still make
    // a clash unlikely; the exclusive create settles it either way.
    uint64_t seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15u ^
                    static_cast<uint64_t>(clock());
    for (unsigned char& byte : random) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string name = "." + std::string(stem) + ".";
  for (unsigned char byte : random) {
    name += kNameLetters[byte % kNameLetters.size()];
  }
  return name;
}

bool IsUniqueWorkName(std::string_view stem, std::string_view name) {
  // The stem and its two dots: "Quillbox.fil" has 12 characters, so the prefix is 14, the second
  // dot sits at index 13 and the whole name has 20. The length is compared first, which keeps the
  // indexing below in range.
  const size_t prefix = stem.size() + 2;
  if (name.size() != prefix + kUniqueLetters || name[0] != '.' ||
      name.substr(1, stem.size()) != stem || name[prefix - 1] != '.') {
    return false;
  }
  return name.substr(prefix).find_first_not_of(kNameLetters) ==
         std::string_view::npos;
}

std::vector<std::string> UniqueWorkNames(const std::string& dir,
                                         std::string_view stem) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(dir.c_str()), closedir);
  if (!stream) return names;
  while (const dirent* entry = readdir(stream.get())) {
    if (IsUniqueWorkName(stem, entry->d_name))
      names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void SyncDirectory(const std::string& dir, Operation operation) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    Fail(operation, ErrorFromErrno(error), error, dir);
  }
  // Sync hands its error back as a value, so the close cannot overwrite it, and the descriptor is
  // closed before Fail throws.
  int error = Sync(fd, SyncKind::kAll);
  close(fd);
  if (error != 0) Fail(operation, ErrorFromErrno(error), error, dir);
}

}  // namespace quillbox
