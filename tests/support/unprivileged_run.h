// Test support: checks that need the refusals an ordinary user meets. Modes
// bind no one as root, so as root such a check runs in a child that has
// become nobody.
#ifndef QUILLBOX_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_
#define QUILLBOX_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace quillbox::testing {

// The user and group the child becomes; give it the files it must own.
constexpr uid_t kNobody = 65534;

// Whether that child can reach the drive's Tessary directory; always true
// when not root.
bool CanRunUnprivileged(const TempDrive& drive);

// Runs `check` in a child, as nobody when root, and expects it to return no
// failure; what it returns is printed when it does not.
void ExpectUnprivileged(const std::function<std::string()>& check);

// Another user beside the test: a child that becomes nobody and runs `step`
// over and over until this is destroyed. Only root can be two users.
class OtherUserLoop {
 public:
  explicit OtherUserLoop(const std::function<void()>& step);
  ~OtherUserLoop();
  OtherUserLoop(const OtherUserLoop&) = delete;
  OtherUserLoop& operator=(const OtherUserLoop&) = delete;
  // How many steps the other user had run by then: none shows that the
  // test tried nothing.
  long Stop();

 private:
  pid_t child_ = -1;
  int counts_ = -1;  // the read end of a pipe the child counts steps into
};

}  // namespace quillbox::testing

#endif  // QUILLBOX_TESTS_SUPPORT_UNPRIVILEGED_RUN_H_
