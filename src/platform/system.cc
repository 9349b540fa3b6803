// The end of the program, the fatal error report and the standard
// descriptors.
#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "terminal/keys.h"

namespace quillbox {
namespace {

constexpr std::chrono::milliseconds kReportPause(500);

}  // namespace

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, as every lower one is open. Read
    // only, so that what is written to a closed output fails, and says so
    // in the exit status, instead of vanishing.
    int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

int EndProgram(Console& console, RecordFiles& files) {
  files.CloseAllFiles();
  console.ShowCursor(true);
  return 0;
}

void ReportFatalError(Console& console, RecordFiles& files,
                      const FatalError& error) {
  console.WriteLine("");
  console.WriteLine(std::string(ErrorMessage(error.code())) + " in " +
                    "module " + "QUILLBOX" + " at address " + error.Location());
  try {
    files.CloseAllFiles();
  } catch (const FatalError&) {
    // The first failure is the one reported; every file is closed anyway.
  }
  if (!console.interactive()) return;
  console.WriteLine("");
  console.WriteText("Hit any key to return to system");
  console.Show();
  std::this_thread::sleep_for(kReportPause);
  console.DiscardTypeahead();
  try {
    console.WaitKey(KeyWait::kAny);
  } catch (const InputEnded&) {
    // No key can come; the report is complete without one.
  }
  console.WriteLine("");
}

}  // namespace quillbox
