// The pseudo-terminal, the emulator behind it, and knowing when the program
// has finished reacting.
#include "e2e/vterm_terminal.h"

#include <curses.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <term.h>  // setupterm
// A capability macro of term.h, and a field of VTermScreenCallbacks.
#undef bell
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "terminal/clock.h"
#include "text/cp437.h"

// Runs a program on a pseudo-terminal with a libvterm emulator at the other end, types into it and
// tells when it has finished reacting. Output goes from Drain() through Show() into the emulator,
// which holds the cells and calls back for bells and modes. Keys go the other way: the emulator
// encodes them, ForwardTerminalOutput() collects the bytes and WriteToProgram() sends and counts
// them. Settle() and AwaitKeyWait() compare that count with what /proc says the program has read.
// The screen is as recent as the last drain, so callers settle before they read it.
extern char** environ;

namespace quillbox::testing {
namespace {

// The lead byte tells how many bytes follow and how many of its own bits count. For E2 82 AC two
// follow, E2 gives 2, and the steps 0x2, 0x82, 0x20AC end in the euro sign. Nothing is validated:
// a stray continuation byte comes out as its own value, and a sequence cut short as what was
// gathered so far.
std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    uint32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    out.push_back(c);
  }
  return out;
}

// The terminal's colours: PC numbers keep blue in bit 0 and red in bit 2,
// curses the other way round; the swap is its own inverse.
int SwapRedBlue(int colour) {
  // Bits 1 and 3, green and bright, stay where they are. 14 is binary 1110 and becomes 1011, which
  // is 11, and 11 turns back into 14.
  return (colour & 0x0A) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// Returns -1 for a type that terminfo does not know. The error argument matters: given a null
// pointer there, setupterm() would print a message and exit the test.
int TerminfoColours(const std::string& term) {
  int error = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(term.c_str(), -1, &error) != OK) return -1;
  int colours = tigetnum("colors");
  // setupterm() has made its own entry the current one. It is freed and the previous one put back,
  // so that other curses users in this process keep theirs.
  del_curterm(cur_term);
  set_curterm(saved);
  return colours;
}

// A file that cannot be opened reads as empty, so a process that has just gone gives empty text
// here and not an error.
std::string ReadSmallFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fd);
  return text;
}

// The name is passed with its colon, and strtoull() skips the blank after it: "rchar: 532" gives
// 532. A missing line counts as 0.
uint64_t IoCounter(const std::string& io, const char* name) {
  size_t at = io.find(name);
  if (at == std::string::npos) return 0;
  return std::strtoull(io.c_str() + at + std::strlen(name), nullptr, 10);
}

// The call the program is blocked in, from /proc/PID/syscall: its number and
// first arguments, "running", or empty once the process has gone.
std::vector<unsigned long long> BlockedCall(pid_t pid, std::string* text) {
  *text = ReadSmallFile("/proc/" + std::to_string(pid) + "/syscall");
  std::vector<unsigned long long> fields;
  const char* p = text->c_str();
  char* end = nullptr;
  // Four fields are the call's number and three arguments, as many as InPoll() asks for. Base 0
  // accepts the decimal number and the hexadecimal arguments alike, and the word "running" stops
  // the loop at once with no field read.
  for (int i = 0; i < 4; ++i) {
    unsigned long long value = std::strtoull(p, &end, 0);
    if (end == p) break;
    fields.push_back(value);
    p = end;
  }
  return fields;
}

#if defined(__x86_64__)
constexpr unsigned long long kPoll = 7, kPpoll = 271;
#elif defined(__aarch64__)
// This architecture has no plain poll call, so its constant is a value that no call number takes.
constexpr unsigned long long kPoll = ~0ULL, kPpoll = 73;
#else
constexpr unsigned long long kPoll = ~0ULL, kPpoll = ~0ULL;
#endif

// Blocked in poll or ppoll, with a timeout or not.
bool InPoll(const std::vector<unsigned long long>& call) {
  // A process blocked outside a system call is shown as -1 and two addresses. The -1 would parse
  // as ~0ULL, but three fields are too few to pass here.
  return call.size() >= 4 && (call[0] == kPoll || call[0] == kPpoll);
}

// Blocked in poll or ppoll with no timeout.
bool WaitsForKey(const std::vector<unsigned long long>& call) {
  if (!InPoll(call)) return false;
  // The timeout is an int, shown as a whole register. The cast takes its low 32 bits, so
  // 0xffffffff is read as -1, which means no limit.
  if (call[0] == kPoll) return static_cast<int32_t>(call[3]) < 0;
  // ppoll takes a pointer to its timeout instead, and a null pointer means no limit.
  return call[3] == 0;
}

}  // namespace

// GoogleTest finds this by its name and prints a failed comparison as "14 on 0".
void PrintTo(const PcColours& colours, std::ostream* out) {
  *out << colours.foreground << " on " << colours.background;
}

VtermTerminal::VtermTerminal(std::vector<std::string> argv,
                             const Environment& environment, int height,
                             int width)
    : rows_(height), columns_(width) {
  // The environment is the inherited one without whatever would change the screen from machine to
  // machine, then fixed defaults, then the caller's entries. LINES and COLUMNS have to go because
  // curses would believe them over the size of the pseudo-terminal.
  Environment env;
  auto dropped = [](std::string_view name) {
    return name == "LINES" || name == "COLUMNS" || name == "TERM" ||
           name == "LANG" || name.substr(0, 3) == "LC_";
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    if (dropped(entry.substr(0, equals))) continue;
    env.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
  }
  env.emplace_back("TERM", "xterm-256color");
  env.emplace_back("LANG", "C.UTF-8");
  env.emplace_back("LC_ALL", "C.UTF-8");
  for (const auto& [name, value] : environment) {
    // An earlier entry of the same name is removed first, so each name occurs once and the
    // caller's last value counts.
    std::erase_if(env,
                  [&name = name](const auto& e) { return e.first == name; });
    env.emplace_back(name, value);
  }
  std::string term;
  for (const auto& [name, value] : env) {
    if (name == "TERM") term = value;
  }
  terminal_colours_ = TerminfoColours(term);

  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env)
    env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  // Pointers are taken once the vector is complete, because growing it would move the strings and
  // leave these dangling.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (std::string& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  winsize size = {};
  size.ws_row = static_cast<unsigned short>(height);
  size.ws_col = static_cast<unsigned short>(width);
  // The size is set as the terminal is opened, so the program finds it right from its first look.
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // The program must not inherit these two. It gets the terminal as its standard streams, whose
  // duplicated descriptors do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so that Drain() can read until nothing is left and a write to a program that
  // does not read cannot hang the test.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  vterm_ = vterm_new(height, width);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer and not a copy, so the table has to outlive every
  // terminal.
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks = {};
    callbacks.settermprop = &VtermTerminal::OnTermProp;
    callbacks.bell = &VtermTerminal::OnBell;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  static const VTermParserCallbacks kFallbacks = [] {
    VTermParserCallbacks callbacks = {};
    callbacks.csi = &VtermTerminal::OnUnknownCsi;
    return callbacks;
  }();
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  // libvterm ignores switches to the alternate screen unless this is on, and alternate_screen()
  // would then never change.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);

  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Starts a new session with this terminal as its controlling one and makes it standard input,
    // output and error.
    login_tty(slave_);
    sigset_t none;
    sigemptyset(&none);
    // A blocked or ignored signal stays so across exec, unlike a handler. Both are undone so that
    // the program starts the same however the test runner was started.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGPIPE, SIGWINCH})
      signal(s, SIG_DFL);
    // Returns only on failure. PATH is not searched, so argv[0] has to be a path.
    execve(args[0], args.data(), envp.data());
    const char* message = "exec failed: ";
    ssize_t ignored = write(2, message, std::strlen(message));
    ignored = write(2, args[0], std::strlen(args[0]));
    (void)ignored;
    // _exit() skips the exit handlers and unwritten buffers that the child copied from the test
    // process.
    _exit(127);
  }
}

VtermTerminal::~VtermTerminal() {
  // Hung up on, the program ends by its own way out, which a coverage build
  // needs to count what it ran; killed only when it does not.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGHUP);
    try {
      // WaitExit() also keeps draining, so a program stuck on a full terminal can finish. It
      // throws when the time is up, and that must not leave a destructor.
      WaitExit(10000);
    } catch (const std::exception&) {
    }
  }
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &wait_status_, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

int VtermTerminal::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermTerminal*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean;
  return 1;
}

// kitty's keyboard protocol: CSI ? u asks for the flags, CSI > n u pushes
// them and CSI < u pops them.
int VtermTerminal::OnUnknownCsi(const char* leader, const long args[],
                                int count, const char*, char command,
                                void* user) {
  auto* self = static_cast<VtermTerminal*>(user);
  // Other unknown sequences return 0, which leaves them unhandled.
  if (command != 'u' || leader == nullptr) return 0;
  std::string request = leader;
  if (request == ">" && count > 0) request += std::to_string(args[0]);
  self->kitty_requests_.push_back(request);
  if (request == "?" && self->answer_kitty_query_) {
    // Queued and not written here, because this runs while the emulator is still taking in output.
    // ForwardTerminalOutput() sends it afterwards.
    self->answers_ += "\x1b[?0u";
  }
  return 1;
}

// Keeps the bytes as they came in received_ and feeds the emulator, which expects UTF-8. With
// latin1_ set, each byte from 0x80 up is first made into two: 0xE9 becomes C3 A9.
void VtermTerminal::Show(const char* bytes, size_t count) {
  received_.append(bytes, count);
  if (!latin1_) {
    vterm_input_write(vterm_, bytes, count);
    return;
  }
  std::string utf8;
  for (size_t i = 0; i < count; ++i) {
    auto c = static_cast<uint8_t>(bytes[i]);
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  vterm_input_write(vterm_, utf8.data(), utf8.size());
}

int VtermTerminal::OnBell(void* user) {
  ++static_cast<VtermTerminal*>(user)->bells_;
  return 1;
}

// Reads until the terminal has nothing more to give and returns the number of bytes, which
// Settle() takes as a sign of activity when it is not 0.
size_t VtermTerminal::Drain() {
  size_t total = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Show(buffer, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  bytes_received_ += total;
  // The emulator answers some of what it is sent (cursor reports, ...).
  ForwardTerminalOutput();
  return total;
}

void VtermTerminal::ForwardTerminalOutput() {
  char buffer[4096];
  std::string out = std::move(answers_);
  // A string that has been moved from may hold anything, so it is emptied before new answers are
  // added.
  answers_.clear();
  size_t n;
  while ((n = vterm_output_read(vterm_, buffer, sizeof(buffer))) > 0) {
    out.append(buffer, n);
  }
  if (!out.empty()) WriteToProgram(out);
}

// Sends everything or throws after ten seconds. The terminal may take just a part at a time, so
// each piece is cut off and added to bytes_sent_, the count that Settle() expects the program to
// have read.
void VtermTerminal::WriteToProgram(std::string_view bytes) {
  int64_t deadline = MonotonicMs() + 10000;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      bytes_sent_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error(std::string("write to terminal: ") +
                               std::strerror(errno));
    }
    if (MonotonicMs() > deadline)
      throw std::runtime_error(Describe("the program takes no input"));
    // Keep its output moving, or a program busy writing never reads.
    char buffer[65536];
    ssize_t got = read(master_, buffer, sizeof(buffer));
    if (got > 0) {
      // Shown directly and not through Drain(), which would forward the emulator's answers and so
      // put them in the middle of the bytes being sent.
      Show(buffer, static_cast<size_t>(got));
      bytes_received_ += static_cast<uint64_t>(got);
    }
    pollfd ready = {master_, POLLOUT, 0};
    // A short wait, so that the program's output is looked at again even while its input stays
    // full.
    poll(&ready, 1, 10);
  }
}

void VtermTerminal::SendText(std::string_view utf8) {
  for (uint32_t c : DecodeUtf8(utf8))
    vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
  ForwardTerminalOutput();
}

// The emulator chooses the bytes by the modes the program has set, so output not drained yet can
// change what a key sends.
void VtermTerminal::SendKey(VTermKey key, VTermModifier modifier) {
  vterm_keyboard_key(vterm_, key, modifier);
  ForwardTerminalOutput();
}

void VtermTerminal::SendCtrl(char letter) {
  vterm_keyboard_unichar(vterm_, static_cast<uint32_t>(std::tolower(letter)),
                         VTERM_MOD_CTRL);
  ForwardTerminalOutput();
}

void VtermTerminal::SendBytes(std::string_view bytes) { WriteToProgram(bytes); }

// Switches the emulator as if the program had asked for it; received_ does not record it. Draining
// first keeps older output from undoing the switch. Afterwards an up key is sent as ESC O A and
// not as ESC [ A.
void VtermTerminal::UseApplicationKeys() {
  Drain();
  static constexpr char kModes[] = "\x1b=\x1b[?1h";  // DECKPAM, DECCKM
  vterm_input_write(vterm_, kModes, sizeof kModes - 1);
}

void VtermTerminal::SendPaste(std::string_view utf8) {
  Drain();  // the program's request for bracketed paste, if any
  // The emulator puts the paste markers round the text only if the program has asked for them.
  vterm_keyboard_start_paste(vterm_);
  for (uint32_t c : DecodeUtf8(utf8)) {
    // A terminal pastes a line break as CR.
    vterm_keyboard_unichar(vterm_, c == '\n' ? '\r' : c, VTERM_MOD_NONE);
  }
  vterm_keyboard_end_paste(vterm_);
  ForwardTerminalOutput();
}

void VtermTerminal::SendWheel(int row, int column) {
  Drain();  // the program's request for mouse reports, if any
  // The emulator counts from 0, so cell (1, 1) is sent as (0, 0). Button 4 is the wheel turned up,
  // and a turn is a press with no release.
  vterm_mouse_move(vterm_, row - 1, column - 1, VTERM_MOD_NONE);
  vterm_mouse_button(vterm_, 4, true, VTERM_MOD_NONE);
  ForwardTerminalOutput();
}

void VtermTerminal::Resize(int height, int width) {
  // What was written for the old size is laid out at that size before the change.
  Drain();
  rows_ = height;
  columns_ = width;
  vterm_set_size(vterm_, height, width);
  winsize size = {};
  size.ws_row = static_cast<unsigned short>(height);
  size.ws_col = static_cast<unsigned short>(width);
  // This raises SIGWINCH in the program, so the emulator has its new size first, ready for the
  // repaint.
  ioctl(master_, TIOCSWINSZ, &size);
}

void VtermTerminal::Signal(int signal_number) {
  // Once the process has been reaped, its number may belong to another one.
  if (!exited_) kill(pid_, signal_number);
}

// What the program is doing, as far as the kernel tells. The call comes
// first: a program seen blocked cannot have read or written since.
struct VtermTerminal::Probe {
  bool waits_for_key = false;
  bool in_poll = false;  // with a timeout or not
  std::string call;      // as /proc/PID/syscall gives it
  uint64_t read_bytes = 0;
  uint64_t written_bytes = 0;
  int unread_input = 0;   // sent to the program, not read yet
  int unread_output = 0;  // written by the program, not shown yet
  // Settle() compares two looks with this. The text of the call is part of it, so a program that
  // has moved to another call counts as changed.
  bool operator==(const Probe&) const = default;
};

VtermTerminal::Probe VtermTerminal::Look() const {
  Probe probe;
  std::vector<unsigned long long> call = BlockedCall(pid_, &probe.call);
  probe.waits_for_key = WaitsForKey(call);
  probe.in_poll = InPoll(call);
  std::string io = ReadSmallFile("/proc/" + std::to_string(pid_) + "/io");
  probe.read_bytes = IoCounter(io, "rchar:");
  probe.written_bytes = IoCounter(io, "wchar:");
  // A poll on either end moves what is still on its way inside the kernel
  // to where FIONREAD counts it.
  pollfd ends[] = {{slave_, POLLIN, 0}, {master_, POLLIN, 0}};
  poll(ends, 2, 0);
  ioctl(slave_, FIONREAD, &probe.unread_input);
  ioctl(master_, FIONREAD, &probe.unread_output);
  return probe;
}

// Collects the exit status once and remembers it, because a second waitpid() would find no child.
// It does not wait: false means that no status was there to collect.
bool VtermTerminal::Reap() {
  if (exited_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exited_ = true;
  wait_status_ = status;
  return true;
}

// Returns when two looks in a row find the program idle and unchanged, or when it has ended. Idle
// means blocked in a poll without timeout, with all input read and all output shown. One look
// would not do, as the program may be just between two steps.
void VtermTerminal::Settle(int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  std::optional<Probe> idle_before;
  for (;;) {
    size_t got = Drain();
    if (Reap()) {
      // The program may have written between the drain above and its end.
      Drain();
      return;
    }
    Probe now = Look();
    // File reads count in rchar too, so the count since the last settle is
    // the stricter one.
    const uint64_t must_read =
        std::max(bytes_sent_, settled_read_ + (bytes_sent_ - settled_sent_));
    const bool idle = got == 0 && now.waits_for_key &&
                      now.read_bytes >= must_read && now.unread_input == 0 &&
                      now.unread_output == 0;
    if (idle && idle_before == now) {
      // The base for the next settle. With 500 bytes read and 10 sent by now, 2 more bytes sent
      // require 502 read, so files read at start-up cannot pass for keys.
      settled_read_ = now.read_bytes;
      settled_sent_ = bytes_sent_;
      return;
    }
    // A look that is not idle starts the pair over.
    idle_before = idle ? std::optional<Probe>(now) : std::nullopt;
    if (MonotonicMs() > deadline) {
      std::string waited;
      if (now.read_bytes < must_read) {
        waited += "; it had read " + std::to_string(now.read_bytes) + " of " +
                  std::to_string(must_read) + " bytes";
      }
      if (now.unread_input > 0) {
        waited += "; " + std::to_string(now.unread_input) +
                  " bytes sent to it were unread";
      }
      if (!now.waits_for_key) {
        std::string call = now.call.substr(0, now.call.find(' '));
        std::string where =
            ReadSmallFile("/proc/" + std::to_string(pid_) + "/wchan");
        waited += "; it was not waiting for a key but in system call " +
                  (call.empty() ? "(none)" : call) +
                  (where.empty() || where == "0" ? "" : " at " + where);
      }
      throw std::runtime_error(Describe("the program did not settle in " +
                                        std::to_string(timeout_ms) + " ms" +
                                        waited));
    }
    // Output wakes this at once; a second look comes a moment later.
    pollfd ready = {master_, POLLIN, 0};
    poll(&ready, 1, idle ? 2 : 5);
  }
}

// A weaker wait than Settle(), for a program that polls with a timeout while it waits for keys.
// One look is enough and unread output is allowed, so the screen may still be incomplete and the
// caller has to check it.
void VtermTerminal::AwaitKeyWait(int timeout_ms) {
  const int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    Drain();
    if (Reap()) return;
    Probe now = Look();
    const uint64_t must_read =
        std::max(bytes_sent_, settled_read_ + (bytes_sent_ - settled_sent_));
    if (now.in_poll && now.read_bytes >= must_read && now.unread_input == 0) {
      return;
    }
    if (MonotonicMs() > deadline) {
      throw std::runtime_error(
          Describe("no key wait after " + std::to_string(timeout_ms) + " ms"));
    }
    pollfd ready = {master_, POLLIN, 0};
    poll(&ready, 1, 1);
  }
}

int VtermTerminal::WaitExit(int timeout_ms) {
  int64_t deadline = MonotonicMs() + timeout_ms;
  while (!Reap()) {
    // Without this a program with much to write would block on the full terminal and never end.
    Drain();
    if (MonotonicMs() > deadline) {
      throw std::runtime_error(Describe("the program did not end in " +
                                        std::to_string(timeout_ms) + " ms"));
    }
    pollfd ready = {master_, POLLIN, 0};
    poll(&ready, 1, 10);
  }
  // Takes in what was written just before the end, so the final screen and the byte count are
  // complete.
  Drain();
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  if (WIFSIGNALED(wait_status_)) return 128 + WTERMSIG(wait_status_);
  return -1;
}

VtermCell VtermTerminal::Cell(int row, int column) const {
  VTermScreenCell cell;
  VTermPos pos = {row - 1, column - 1};
  VtermCell out;
  // A position outside the screen gives the default cell.
  if (!vterm_screen_get_cell(screen_, pos, &cell)) return out;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    // libvterm marks the right half of a double-width glyph this way. That half then reads as a
    // blank.
    if (cell.chars[i] == static_cast<uint32_t>(-1)) break;
    AppendUtf8(cell.chars[i], out.glyph);
  }
  if (out.glyph.empty()) out.glyph = " ";
  auto index = [](const VTermColor& colour, bool is_default) {
    if (is_default) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return int{colour.indexed.idx};
    return -2;  // a colour given as RGB
  };
  out.foreground = index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  out.background = index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  out.bold = cell.attrs.bold;
  out.blink = cell.attrs.blink;
  out.reverse = cell.attrs.reverse;
  return out;
}

// Turns the emulator's colours back into PC numbers. With 16 or more colours, 9 on 4 that blinks
// becomes 12 on 1 and then 28 on 1. With eight, a bold 3 becomes 6 and then 14. A colour outside
// the tested ranges leaves the field at its default, so that a comparison can fail on it.
PcColours VtermTerminal::Colours(int row, int column) const {
  VtermCell cell = Cell(row, column);
  PcColours pc;
  if (terminal_colours_ >= 16) {
    if (cell.foreground >= 0 && cell.foreground < 16) {
      pc.foreground = SwapRedBlue(cell.foreground);
    }
    if (cell.background >= 0 && cell.background < 8) {
      pc.background = SwapRedBlue(cell.background);
    }
  } else {
    // Eight colours: white on black is the terminal's default, and bold
    // stands for the bright half.
    if (cell.foreground == -1) pc.foreground = 7;
    if (cell.foreground >= 0 && cell.foreground < 8) {
      pc.foreground = SwapRedBlue(cell.foreground);
    }
    if (pc.foreground >= 0 && cell.bold) pc.foreground |= 8;
    if (cell.background == -1) pc.background = 0;
    if (cell.background >= 0 && cell.background < 8) {
      pc.background = SwapRedBlue(cell.background);
    }
  }
  if (pc.foreground >= 0 && cell.blink) pc.foreground += 16;
  return pc;
}

// Just ordinary blanks are trimmed at the end; a no-break space stays, since its last UTF-8 byte
// is a different one.
std::string VtermTerminal::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) text += Cell(row, c).glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtermTerminal::ScreenText() const {
  std::string text;
  // Every row ends in a newline, blank ones too, so an empty screen of 25 rows is 25 newlines.
  for (int r = 1; r <= rows_; ++r) text += RowText(r) + "\n";
  return text;
}

termios VtermTerminal::modes() const {
  termios modes = {};
  // Asked at the program's end of the terminal, which stays open here, so the modes can be read
  // after the program has ended.
  tcgetattr(slave_, &modes);
  return modes;
}

int VtermTerminal::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  // The emulator counts from 0, the tests from 1.
  return pos.row + 1;
}

int VtermTerminal::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

std::string VtermTerminal::Describe(const std::string& what) const {
  // The screen is added as last drained, so a timeout shows what the program had got to.
  return "terminal test: " + what + "; the screen:\n" + ScreenText();
}

std::string TestNameOf(std::string_view terminal_type) {
  std::string name(terminal_type);
  for (char& c : name) {
    // "xterm-256color" becomes "xterm_256color".
    if (c == '-') c = '_';
  }
  return name;
}

}  // namespace quillbox::testing
