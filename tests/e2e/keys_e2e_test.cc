// Every key of a common terminal in the real program: keys without a
// character, modified keys, the keypad and Alt never run a command, and the
// terminal and a script give the same keys for the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

// A terminal as the suite runs it.
struct TerminalSetup {
  const char* term;
  bool application_keys = false;
  const char* backspace = nullptr;  // the byte its Backspace key sends
  // Googletest takes only letters, digits and underscores here and refuses two equal names, so the
  // suffixes keep an added setup apart from a plain one with the same TERM.
  std::string name() const {
    return TestNameOf(term) + (application_keys ? "_application_keys" : "") +
           (backspace != nullptr ? "_backspace_ctrl_h" : "");
  }
};

std::vector<TerminalSetup> Setups() {
  std::vector<TerminalSetup> setups;
  for (const char* term : kTerminalTypes) setups.push_back({term});
  // Sends Ctrl+H, the byte 0x08, for Backspace. The false only fills the place of
  // application_keys, as the members are set in order.
  setups.push_back({"vt220", false, "\b"});
  setups.push_back({"xterm-256color", true});
  return setups;
}

using Send = std::function<void(VtermTerminal&)>;

// Sends nothing yet: the returned function holds copies of the key and modifier, so a list of keys
// can be built before a terminal exists and replayed on one later.
Send Key(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE) {
  return [=](VtermTerminal& t) { t.SendKey(key, modifier); };
}
Send Function(int n, VTermModifier modifier = VTERM_MOD_NONE) {
  return Key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), modifier);
}
// Goes past the emulator's own key encoding, so a test can send what some other terminal would, or
// a sequence that belongs to no key.
Send Bytes(std::string bytes) {
  return [=](VtermTerminal& t) { t.SendBytes(bytes); };
}

// Groups of keys that give no character, each group sent as one burst.
struct KeyGroup {
  std::string name;
  std::vector<Send> keys;
};

// Builds fourteen groups: two for each of the five modifiers, then four of raw or mixed sequences.
std::vector<KeyGroup> KeysWithoutACharacter() {
  const VTermKey named[] = {
      VTERM_KEY_UP,   VTERM_KEY_DOWN, VTERM_KEY_LEFT,   VTERM_KEY_RIGHT,
      VTERM_KEY_HOME, VTERM_KEY_END,  VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
      VTERM_KEY_INS,  VTERM_KEY_DEL};
  const std::pair<const char*, VTermModifier> modifiers[] = {
      {"plain", VTERM_MOD_NONE},
      {"Shift", VTERM_MOD_SHIFT},
      {"Ctrl", VTERM_MOD_CTRL},
      {"Alt", VTERM_MOD_ALT},
      {"Ctrl+Shift",
       static_cast<VTermModifier>(VTERM_MOD_CTRL | VTERM_MOD_SHIFT)}};
  std::vector<KeyGroup> groups;
  for (const auto& [name, modifier] : modifiers) {
    KeyGroup group{std::string(name) + " cursor and editing keys", {}};
    for (VTermKey key : named) group.keys.push_back(Key(key, modifier));
    groups.push_back(group);
    KeyGroup functions{std::string(name) + " function keys", {}};
    for (int n = 1; n <= 12; ++n)
      functions.keys.push_back(Function(n, modifier));
    groups.push_back(functions);
  }
  // A terminal sends Alt with a letter as Escape and then the letter, so Alt+e is 1B 65. Taken as
  // two keys, the "e" would open the editor.
  KeyGroup alt{"Alt with letters, digits, - and =", {}};
  for (char c :
       std::string("abcdefghijklmnopqrstuvwxyzACELMPQRS0123456789-=")) {
    alt.keys.push_back(Bytes(std::string("\x1b") + c));
  }
  groups.push_back(alt);
  // The last entry is xterm's long form of Ctrl+Tab: 5 is the modifier Ctrl and 9 the code of Tab.
  groups.push_back(
      {"Tab, Enter and Backspace with modifiers",
       {Key(VTERM_KEY_TAB, VTERM_MOD_SHIFT), Key(VTERM_KEY_TAB, VTERM_MOD_CTRL),
        Key(VTERM_KEY_ENTER, VTERM_MOD_ALT),
        Key(VTERM_KEY_BACKSPACE, VTERM_MOD_ALT), Bytes("\x1b[27;5;9~")}});
  // These forms end in unusual places. In "\x1b[[A", a decoder that stopped at the second bracket
  // would leave "A", which is a command.
  groups.push_back({"rxvt, the Linux console and VT220",
                    {Bytes("\x1b[7^"), Bytes("\x1b[8$"), Bytes("\x1bOa"),
                     Bytes("\x1b[c"), Bytes("\x1b\x1b[A"), Bytes("\x1b[[A"),
                     Bytes("\x1b[[E"), Bytes("\x1b[25~"), Bytes("\x1b[34~"),
                     Bytes("\x1b[23$"), Bytes("\x1b[11^"), Bytes("\x1bO5A")}});
  // Holds paste brackets, focus and mouse reports and a terminal's reply. 201~ has to follow 200~,
  // or the bytes after it would count as pasted text.
  groups.push_back(
      {"sequences no key of the table sends",
       {Bytes("\x1b[200~"), Bytes("\x1b[201~"), Bytes("\x1b[I"),
        Bytes("\x1b[O"), Bytes("\x1b[<0;10;20M"), Bytes("\x1b[?1;2c"),
        Bytes("\x1b[1;2;3 q"), Bytes("\x1b[99~"), Bytes("\x1bOE"),
        Bytes("\x1b!"), Bytes("\x1b\x01")}});
  return groups;
}

class KeysTest : public ::testing::TestWithParam<TerminalSetup> {
 protected:
  // Writes the card file before the program starts, so the program's first screen already shows
  // these cards. The caller owns the terminal.
  std::unique_ptr<VtermTerminal> Start(const std::string& cards) {
    WriteFileBytes(card_file(), cards);
    auto term = std::make_unique<VtermTerminal>(
        std::vector<std::string>{QUILLBOX_PATH},
        Environment{{"TERM", GetParam().term},
                    {"QUILLBOX_DRIVE", drive_.path()}});
    term->Settle();
    if (GetParam().application_keys) term->UseApplicationKeys();
    return term;
  }
  void Backspace(VtermTerminal& term) const {
    if (GetParam().backspace != nullptr) {
      term.SendBytes(GetParam().backspace);
    } else {
      term.SendKey(VTERM_KEY_BACKSPACE);
    }
  }
  std::string card_file() const { return drive_.card_file(); }

  // Belongs to the fixture, so it outlives the terminal a test holds as a local, and each test
  // starts with a drive of its own.
  TempDrive drive_;
};

// The second card is marked, so a stray pack would drop it and show up as a changed file.
const std::string kCards = MakeRecord("Alpha", " ", "A1", "one", "two") +
                           MakeRecord("Beta", "X", "B2", "three");

TEST_P(KeysTest, KeysWithoutACharacterDoNothingOnTheCardScreen) {
  auto term = Start(kCards);
  const std::string screen = term->ScreenText();
  for (const KeyGroup& group : KeysWithoutACharacter()) {
    SCOPED_TRACE(group.name);
    // The whole group goes out before the wait, so the program has to find where each sequence
    // ends with the next one right behind it.
    for (const Send& send : group.keys) send(*term);
    term->Settle();
    EXPECT_EQ(term->ScreenText(), screen);
    EXPECT_EQ(ReadFileBytes(card_file()), kCards);
  }
  // Leaving through "q" with status 0 shows that the program still takes commands after all those
  // keys.
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(card_file()), kCards);
}

TEST_P(KeysTest, TheKeypadGivesItsCharacters) {
  auto term = Start(kCards);
  const std::string screen = term->ScreenText();
  for (VTermKey key :
       {VTERM_KEY_KP_0, VTERM_KEY_KP_1, VTERM_KEY_KP_2, VTERM_KEY_KP_3,
        VTERM_KEY_KP_4, VTERM_KEY_KP_5, VTERM_KEY_KP_6, VTERM_KEY_KP_7,
        VTERM_KEY_KP_8, VTERM_KEY_KP_9, VTERM_KEY_KP_MULT, VTERM_KEY_KP_DIVIDE,
        VTERM_KEY_KP_PERIOD, VTERM_KEY_KP_COMMA, VTERM_KEY_KP_ENTER}) {
    term->SendKey(key);
  }
  term->Settle();
  EXPECT_EQ(term->ScreenText(), screen);
  // Keypad "+" and "=" are the next card, "-" the one before.
  for (VTermKey next : {VTERM_KEY_KP_PLUS, VTERM_KEY_KP_EQUAL}) {
    term->SendKey(next);
    term->Settle();
    EXPECT_NE(term->ScreenText().find("Beta"), std::string::npos);
    // Going back has to restore the first screen exactly, which also puts the second round at the
    // same start.
    term->SendKey(VTERM_KEY_KP_MINUS);
    term->Settle();
    EXPECT_EQ(term->ScreenText(), screen);
  }
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(card_file()), kCards);
}

TEST_P(KeysTest, InTheEditorTheyStoreNulAndShiftWithAnArrowMoves) {
  auto term = Start(kCards);
  term->SendText("e");
  // Seven keys, each a NUL in the heading.
  term->SendKey(VTERM_KEY_RIGHT, VTERM_MOD_CTRL);
  term->SendKey(VTERM_KEY_UP, VTERM_MOD_ALT);
  Function(1, VTERM_MOD_SHIFT)(*term);
  Function(4, VTERM_MOD_SHIFT)(*term);
  // The literal is in two parts because "c" is a hex digit: written together, "\x1bc" would be
  // read as one escape, 1BC.
  term->SendBytes(
      "\x1b"
      "c");
  term->SendKey(VTERM_KEY_HOME);
  term->SendBytes("\x1b[99;9 q");
  // Over the eighth, back to the seventh, and "z" over it.
  term->SendKey(VTERM_KEY_RIGHT, VTERM_MOD_SHIFT);
  term->SendKey(VTERM_KEY_LEFT, VTERM_MOD_SHIFT);
  term->SendKey(VTERM_KEY_LEFT, VTERM_MOD_SHIFT);
  // With columns counted from 0, the NULs fill 0 to 6 and the arrows go 7, 8, 7, 6. So "z"
  // replaces the last NUL, "y" lands on 7 and "x" on 8.
  term->SendText("z");
  term->SendText("yx");
  Backspace(*term);  // blanks the "x"
  term->SendKey(VTERM_KEY_KP_ENTER);
  // Keypad Enter has left the heading, so five more Enters pass the other fields, and the last one
  // stores the card.
  for (int field = 1; field < 6; ++field) term->SendKey(VTERM_KEY_ENTER);
  term->Settle();
  // Read before "q", so this also checks that the card is written on leaving its last field, not
  // on quitting.
  EXPECT_EQ(ReadFileBytes(card_file()),
            MakeRecord(std::string(6, '\0') + "zy ", " ", "A1", "one", "two") +
                MakeRecord("Beta", "X", "B2", "three"));
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeysTest, ::testing::ValuesIn(Setups()),
                         [](const auto& info) { return info.param.name(); });

// The program with `input` as its standard input, not a terminal: its
// standard output.
std::string RunScript(const std::string& drive, const std::string& input) {
  // Removed with its files on return, so the output has to be read into the result before that.
  TempDir dir;
  std::string in = dir / "in";
  std::string out = dir / "out";
  WriteFileBytes(in, input);
  pid_t pid = fork();
  if (pid == 0) {
    int in_fd = open(in.c_str(), O_RDONLY);
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    setenv("QUILLBOX_DRIVE", drive.c_str(), 1);
    execl(QUILLBOX_PATH, QUILLBOX_PATH, static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit keeps the child from running the test process's exit
    // handlers, and 127 fails the status check in the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An EXPECT, because ASSERT macros return without a value and this function has to return a
  // string.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return ReadFileBytes(out);
}

// The same bytes, typed at a terminal and given to a script, leave the same
// card file and the same final screen.
TEST(KeysAgreeTest, TheTerminalAndAScriptDecodeTheSameBytesAlike) {
  // Six Enters end the six fields: the keypad's "\x1bOM" for the heading, then five "\r". With one
  // fewer, "=" and the rest would be typed into a field instead of browsing.
  const std::string keys =
      // The heading: modified and unknown keys, Alt, UTF-8, bytes that begin
      // no UTF-8, Backspace both ways, keypad Enter.
      "e\x1b[1;5C\x1b"
      "c\x1b[299~\xc3\xa9\xe9\x1b[27;5;9~\x1bOP\x1b[1;2D"
      "ab\x7f\b\x1b\x1b[A\xe2\x94\x80\x1b[[B\x1bOj\x1bOM"
      // The other fields.
      "\x1b[Z\xe2\x82\xac\x80q\r\x1bOp\x1bOy\r\r\r\x1b[1;3Ck\r"
      // Browsing on: next card, Ctrl+Right, mark, back, quit.
      "=\x1b[1;5C\x1b[3;5~m-\x1bOQQ";
  TempDrive terminal_drive;
  TempDrive script_drive;
  WriteFileBytes(terminal_drive.card_file(), kCards);
  WriteFileBytes(script_drive.card_file(), kCards);
  VtermTerminal term(
      {QUILLBOX_PATH},
      {{"TERM", "xterm-256color"}, {"QUILLBOX_DRIVE", terminal_drive.path()}});
  term.Settle();
  term.SendBytes(keys);
  EXPECT_EQ(term.WaitExit(), 0);
  std::string script_screen = RunScript(script_drive.path(), keys);

  std::string card_file = ReadFileBytes(terminal_drive.card_file());
  // Without this, two runs that both ignored the keys would agree and pass.
  EXPECT_NE(card_file, kCards);
  EXPECT_EQ(card_file, ReadFileBytes(script_drive.card_file()));
  std::string terminal_screen;
  // Builds the form the script run prints: 25 rows, each ended by a newline.
  for (int row = 1; row <= 25; ++row)
    terminal_screen += term.RowText(row) + "\n";
  EXPECT_EQ(terminal_screen, script_screen);
}

}  // namespace
}  // namespace quillbox::testing
