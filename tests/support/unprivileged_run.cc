/*
 * Runs code as the user nobody in forked children, so that a root test process keeps its own
 * identity. OtherUserLoop's child writes a pipe byte after a step, and Stop kills the child and
 * adds the bytes up. CanRunUnprivileged tells whether that user reaches the drive;
 * ExpectUnprivileged turns a check's text into an exit status.
 */
#include "support/unprivileged_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quillbox::testing {
namespace {

// The group goes first, since without root the process could no longer change it.
bool GiveUpRoot() {
  return setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace

OtherUserLoop::OtherUserLoop(const std::function<void()>& step) {
  int pipe_fds[2];
  if (geteuid() != 0 || pipe(pipe_fds) != 0) return;
  child_ = fork();
  if (child_ == 0) {
    close(pipe_fds[0]);
    if (!GiveUpRoot()) std::_Exit(2);
    for (;;) {
      step();
      const char one = 1;
      // The test reads them at its end; a full pipe only slows the count.
      fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
      (void)!write(pipe_fds[1], &one, 1);
    }
  }
  close(pipe_fds[1]);
  counts_ = pipe_fds[0];
  if (child_ < 0) {
    close(counts_);
    counts_ = -1;
  }
}

long OtherUserLoop::Stop() {
  if (child_ <= 0) return 0;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
  // Makes a second call, such as the destructor's, return 0 without another kill.
  child_ = -1;
  long steps = 0;
  char buffer[4096];
  fcntl(counts_, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = read(counts_, buffer, sizeof buffer)) > 0;) {
    steps += got;
  }
  close(counts_);
  counts_ = -1;
  return steps;
}

OtherUserLoop::~OtherUserLoop() { Stop(); }

bool CanRunUnprivileged(const TempDrive& drive) {
  if (geteuid() != 0) return true;
  // mkdtemp gives the directory mode 0700, which would stop the other user at its door.
  chmod(drive.path().c_str(), 0755);
  pid_t child = fork();
  if (child == 0) {
    bool reached = GiveUpRoot() && access(drive.tessary().c_str(), X_OK) == 0;
    std::_Exit(reached ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ExpectUnprivileged(const std::function<std::string()>& check) {
  bool root = geteuid() == 0;
  // The block runs in a child. Empty text gives status 0 and passes; "bad" gives 1 and a failed
  // GiveUpRoot 2, and both fail.
  EXPECT_EXIT(
      {
        if (root && !GiveUpRoot()) std::_Exit(2);
        std::string failure = check();
        std::fputs(failure.c_str(), stderr);
        std::_Exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace quillbox::testing
