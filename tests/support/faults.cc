/*
 * Brings about real file failures through kernel limits and mounts. FileSizeLimit changes the test
 * process itself and undoes that when destroyed. Mounts are made in a child instead:
 * InMountNamespace enters the namespace there, then runs the check, which may call MountTmpfs and
 * RemountReadOnly.
 */
#include "support/faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/process_run.h"

namespace quillbox::testing {
namespace {

bool WriteText(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// As root a mount namespace is enough; anyone else needs a user namespace
// in which they are root.
bool EnterMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    // Read before unshare: in a user namespace without maps both calls give the overflow id. Uid
    // 1000 yields "0 1000 1", root inside being 1000 outside.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an unprivileged gid_map write until setgroups is denied.
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Without this, mounts could propagate back where / is shared.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  rlimit limited = saved_;
  // Only the soft limit changes, so the destructor can put it back without privilege.
  limited.rlim_cur = bytes;
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, saved_handler_);
}

std::optional<std::string> InMountNamespace(
    const std::function<std::string()>& check) {
  return InChild([&] {
    if (!EnterMountNamespace()) NotHereInChild();
    return check();
  });
}

void MountTmpfs(const std::string& dir, uint64_t bytes) {
  std::string options = "size=" + std::to_string(bytes);
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
    NotHereInChild();
}

void RemountReadOnly(const std::string& dir) {
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
      0) {
    NotHereInChild();
  }
}

}  // namespace quillbox::testing
