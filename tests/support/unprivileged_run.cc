#include "support/unprivileged_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quillbox::testing {
namespace {

bool GiveUpRoot() {
  return setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

}  // namespace

bool CanRunUnprivileged(const TempDrive& drive) {
  if (geteuid() != 0) return true;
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
