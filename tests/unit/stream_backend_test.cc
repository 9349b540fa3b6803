#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "files/errors.h"
#include "terminal/backends.h"
#include "terminal/console.h"
#include "terminal/key_reader.h"
#include "terminal/keys.h"

namespace quillbox {
namespace {

using std::chrono::milliseconds;

// A pipe whose ends close with the test.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void Write(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Everything written until the write end closed.
  std::string ReadAll() {
    CloseWrite();
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fds_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, count);
    return text;
  }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

class StreamBackendTest : public ::testing::Test {
 protected:
  Pipe input_;
  Pipe output_;
  std::unique_ptr<ConsoleBackend> backend_ =
      MakeStreamBackend(input_.read_end(), output_.write_end());
  Console console_{*backend_};
};

TEST_F(StreamBackendTest, KeysAreTheDecodedBytesUntilInputEnds) {
  input_.Write("e\n\x1b[A\xc3\xa9\x1b");
  input_.CloseWrite();
  EXPECT_EQ(console_.WaitKey(), Key::Char('e'));
  EXPECT_EQ(console_.WaitKey(), Key::Char(kEnter));
  EXPECT_EQ(console_.WaitKey(), Key::Extended(scan::kUp));
  EXPECT_EQ(console_.WaitKey(), Key::NonAscii(0x82));
  EXPECT_EQ(console_.WaitKey(), Key::Char(kEscape));  // decided by the end
  EXPECT_THROW(console_.WaitKey(), InputEnded);
  EXPECT_THROW(console_.WaitForInput(), InputEnded);
  EXPECT_FALSE(console_.interactive());
}

TEST_F(StreamBackendTest, PollKeyNeverWaits) {
  EXPECT_TRUE(console_.PollKey().empty());  // input open, nothing written
  const auto written = std::chrono::steady_clock::now();
  input_.Write("\x1b");
  Key polled = console_.PollKey();
  // Perhaps a sequence, unless a busy machine held this test back past the
  // escape delay.
  if (std::chrono::steady_clock::now() - written <
      milliseconds(KeyDecoder::kEscapeDelayMs)) {
    EXPECT_TRUE(polled.empty());
  }
  // Wakes at the escape deadline, counted from when the byte was read.
  Key key = polled.empty() ? console_.WaitKey() : polled;
  EXPECT_EQ(key, Key::Char(kEscape));
  EXPECT_GE(std::chrono::steady_clock::now() - written,
            milliseconds(KeyDecoder::kEscapeDelayMs - 1));
}

// The program was busy while the rest of a sequence came: it is one key,
// however late the program looks.
TEST_F(StreamBackendTest, ATailThatCameWhileNobodyLookedJoinsItsSequence) {
  input_.Write("\x1b[1;");
  EXPECT_TRUE(console_.PollKey().empty());
  input_.Write("5C");
  std::this_thread::sleep_for(milliseconds(KeyDecoder::kSequenceDelayMs + 50));
  EXPECT_EQ(console_.PollKey(), Key::Extended(116));
  EXPECT_TRUE(console_.PollKey().empty());
}

TEST_F(StreamBackendTest, WaitForInputBlocksUntilAKeyComes) {
  std::thread typist([this] {
    std::this_thread::sleep_for(milliseconds(30));
    input_.Write("q");
  });
  EXPECT_EQ(console_.WaitKey(), Key::Char('q'));
  typist.join();
}

TEST_F(StreamBackendTest, DiscardTypeaheadDropsWhatWasTyped) {
  input_.Write("abc\x1b[1;");
  EXPECT_EQ(console_.PollKey(), Key::Char('a'));
  console_.DiscardTypeahead();
  EXPECT_TRUE(console_.PollKey().empty());
  input_.Write("5Cd");  // the rest of the sequence goes with it
  EXPECT_EQ(console_.WaitKey(), Key::Char('d'));
}

// The wait for the terminal's answers keeps the keys typed meanwhile, and
// ends with the answer to the request every terminal answers.
TEST(KittyAnswerTest, KeysTypedMeanwhileAreKept) {
  struct Case {
    const char* name;
    const char* bytes;
    bool kitty;
  };
  for (const Case& c : {Case{"kitty", "ab\x1b[?1u\x1b[?62;22cc", true},
                        Case{"another terminal", "ab\x1b[?1;2cc", false},
                        Case{"no answer at all", "abc", false}}) {
    SCOPED_TRACE(c.name);
    Pipe input;
    input.Write(c.bytes);
    KeyReader reader(input.read_end());
    // No time at all: what is there already is read, however busy the
    // machine.
    EXPECT_EQ(reader.AwaitKittyAnswer(0), c.kitty);
    for (char typed : std::string_view("abc")) {
      EXPECT_EQ(reader.Next(KeyWait::kBrowser), Key::Char(typed));
    }
    EXPECT_EQ(reader.Next(KeyWait::kBrowser), std::nullopt);
  }
}

TEST_F(StreamBackendTest, ShutdownWritesTheFinalScreenOnce) {
  console_.WriteText("Hello \xb0\xc9");
  console_.MoveCursor(25, 75);
  console_.WriteText("end  ");
  EXPECT_EQ(console_.Shutdown(), 0);
  EXPECT_EQ(console_.Shutdown(), 0);
  std::string expected = "Hello \u2591\u2554\n" + std::string(23, '\n') +
                         std::string(74, ' ') + "end\n";
  EXPECT_EQ(output_.ReadAll(), expected);
}

TEST_F(StreamBackendTest, ShutdownSurvivesAndTellsOfAReaderThatHasGone) {
  output_.CloseRead();
  console_.WriteText("lost");
  EXPECT_EQ(console_.Shutdown(), EPIPE);  // SIGPIPE would kill the test
}

// The end signals set a process-wide flag, so each runs in a child.
int WaitAfterSignal(bool while_blocked) {
  Pipe input;
  Pipe output;
  std::unique_ptr<ConsoleBackend> backend =
      MakeStreamBackend(input.read_end(), output.write_end());
  Console console(*backend);
  input.Write("k");
  std::thread sender;
  if (while_blocked) {
    if (console.PollKey() != Key::Char('k')) return 2;
    pthread_t waiter = pthread_self();
    sender = std::thread([waiter] {
      std::this_thread::sleep_for(milliseconds(30));
      pthread_kill(waiter, SIGTERM);
    });
  } else {
    raise(SIGHUP);
    if (!console.PollKey().empty()) return 3;  // keys waiting are not taken
  }
  int status = 4;
  try {
    console.WaitForInput();
  } catch (const InputEnded&) {
    status = 0;
  }
  if (sender.joinable()) sender.join();
  return status;
}

TEST(StreamBackendSignalTest, SighupEndsInputEvenWithKeysWaiting) {
  EXPECT_EXIT(std::_Exit(WaitAfterSignal(false)), ::testing::ExitedWithCode(0),
              "");
}

TEST(StreamBackendSignalTest, SigtermEndsABlockedWait) {
  EXPECT_EXIT(std::_Exit(WaitAfterSignal(true)), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace quillbox
