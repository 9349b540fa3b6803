#include "support/process_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kNotHere = 3;  // the exit status of a child that cannot work

}  // namespace
}  // namespace quillbox::testing

// In a coverage build, writes out what this process has counted; absent
// elsewhere.
extern "C" void __gcov_dump() __attribute__((weak));

namespace quillbox::testing {
namespace {

// _Exit skips the exit handlers, and with them a coverage build's counts of
// what the child ran; a file size limit left by the check would cut them.
[[noreturn]] void EndChild(int status) {
  if (__gcov_dump != nullptr) {
    rlimit size;
    if (getrlimit(RLIMIT_FSIZE, &size) == 0) {
      size.rlim_cur = size.rlim_max;
      setrlimit(RLIMIT_FSIZE, &size);
    }
    __gcov_dump();
  }
  std::_Exit(status);
}

}  // namespace

std::optional<std::string> InChild(const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string result = work();
    ssize_t ignored = write(pipe_fds[1], result.data(), result.size());
    (void)ignored;
    EndChild(0);
  }
  close(pipe_fds[1]);
  std::string result;
  char buffer[1024];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotHere) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return result + "the check did not finish\n";
  }
  return result;
}

void NotHereInChild() { EndChild(kNotHere); }

ProcessResult RunProcess(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment,
    const std::optional<std::string>& input, const std::vector<int>& closed) {
  TempDir scratch;
  const std::string in_path = scratch / "in";
  const std::string out_path = scratch / "out";
  const std::string err_path = scratch / "err";
  if (input) WriteFileBytes(in_path, *input);

  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    close(out);
    close(err);
    if (input) {
      int in = open(in_path.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
      close(in);
    } else {
      close(0);
    }
    for (int fd : closed) close(fd);
    execv(args[0], args.data());
    _exit(127);
  }
  // A program that hangs is killed, so that the test fails instead.
  int status = 0;
  for (int waited_ms = 0;; waited_ms += 10) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (waited_ms == kTimeoutMs) kill(child, SIGKILL);
    usleep(10000);
  }
  ProcessResult result;
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFileBytes(out_path);
  result.err = ReadFileBytes(err_path);
  return result;
}

}  // namespace quillbox::testing
