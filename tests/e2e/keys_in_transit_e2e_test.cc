// Keys as they really arrive, in the real program: a sequence whose Escape
// comes ahead of the rest, glyphs typed as text, a terminal in another
// character set, strings the terminal sends unasked, kitty's forms, and
// xterm asked to send Escape for Meta.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// None of these cards holds a byte of the sequences' tails, and each of the
// commands a tail spells would change the file: "C" clears, "A" adds, "P"
// packs away the marked card, "s" sorts.
const std::string kCards = MakeRecord("kiwi", " ", "K1", "nut") +
                           MakeRecord("fig", "X", "F2", "yew") +
                           MakeRecord("date", " ", "D3");

// Enter through the six fields: the card is written.
constexpr char kLeaveEditor[] = "\r\r\r\r\r\r";

class TransitTest : public ::testing::Test {
 protected:
  // The terminal the program meets: one that answers kitty's query, or in
  // Latin-1.
  enum Kind { kPlain, kKitty, kLatin1 };
  std::unique_ptr<VtermTerminal> Start(const Environment& extra = {},
                                       const char* term = "xterm-256color",
                                       Kind kind = kPlain) {
    WriteFileBytes(drive_.card_file(), cards_);
    Environment environment{{"TERM", term}, {"QUILLBOX_DRIVE", drive_.path()}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    auto terminal = std::make_unique<VtermTerminal>(
        std::vector<std::string>{QUILLBOX_PATH}, environment);
    if (kind == kKitty) terminal->AnswerKittyQuery();
    if (kind == kLatin1) terminal->UseLatin1();
    terminal->Settle();
    return terminal;
  }
  std::string CardFile() const { return ReadFileBytes(drive_.card_file()); }
  // Edits the first card, typing `bytes` in its heading: the heading
  // written.
  std::string Edited(VtermTerminal& term, const std::string& bytes) {
    term.SendText("e");
    term.SendBytes(bytes);
    term.SendBytes(kLeaveEditor);
    term.Settle();
    return CardFile().substr(0, 50);
  }

  TempDrive drive_;
  std::string cards_ = kCards;
};

// How the rest of a sequence comes after its Escape.
enum class Late {
  kWhileHeld,     // the program holds the Escape back, waiting
  kAfterDecided,  // the program has taken the Escape alone
  kAt400Ms,       // that, and 400 ms after the Escape was sent
};

// Sends ESC, then `tail` late as `late` says. In the editor a tail sent past
// the sequence delay is rightly keys, so when a busy machine keeps this side
// from sending it well inside that delay, the Escape goes again (it is
// stored as its glyph). While browsing no delay makes the tail keys.
void SendSplit(VtermTerminal& term, const std::string& tail, Late late,
               bool browsing = false) {
  for (;;) {
    auto sent = steady_clock::now();
    term.SendBytes("\x1b");
    if (late == Late::kWhileHeld) {
      term.AwaitKeyWait();
    } else {
      term.Settle();
    }
    if (!browsing && steady_clock::now() >= sent + milliseconds(350)) continue;
    if (late == Late::kAt400Ms)
      std::this_thread::sleep_until(sent + milliseconds(400));
    term.SendBytes(tail);
    return;
  }
}

const char* const kTails[] = {"[C", "OP", "Os",
                              "[A"};  // Right, F1, keypad 3, Up
const Late kLates[] = {Late::kWhileHeld, Late::kAfterDecided, Late::kAt400Ms};

std::string Describe(const std::string& tail, Late late) {
  const char* how[] = {"while held", "after Escape", "at 400 ms"};
  return "ESC then " + tail + " " + how[static_cast<int>(late)];
}

TEST_F(TransitTest, ASplitSequenceRunsNoCommandWhileBrowsing) {
  auto term = Start();
  const std::string screen = term->ScreenText();
  for (const char* tail : kTails) {
    for (Late late : kLates) {
      SCOPED_TRACE(Describe(tail, late));
      SendSplit(*term, tail, late, /*browsing=*/true);
      term->Settle();
      ASSERT_FALSE(term->exited());
      EXPECT_EQ(term->ScreenText(), screen);
      EXPECT_EQ(CardFile(), kCards);
    }
  }
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
  EXPECT_EQ(CardFile(), kCards);
}

TEST_F(TransitTest, ASplitSequenceTypesNoneOfItsTailInTheEditor) {
  for (const char* tail : kTails) {
    for (Late late : kLates) {
      SCOPED_TRACE(Describe(tail, late));
      auto term = Start();
      term->SendText("e");
      SendSplit(*term, tail, late);
      term->SendText("z");
      term->SendBytes(kLeaveEditor);
      term->Settle();
      std::string card = CardFile().substr(0, 256);
      // The key itself, or Escape stored as its glyph: nothing else.
      EXPECT_NE(card.find('z'), std::string::npos);
      for (char c : std::string(tail)) {
        EXPECT_EQ(card.find(c), std::string::npos) << card;
      }
      std::string allowed = kCards.substr(0, 256) + "z3\x1b";
      allowed += '\0';
      EXPECT_EQ(card.find_first_not_of(allowed), std::string::npos) << card;
      term->Signal(SIGTERM);
      EXPECT_EQ(term->WaitExit(), 0);
    }
  }
}

TEST_F(TransitTest, TypedGlyphsOfEnterAndBackspaceAreNoKeys) {
  auto term = Start();
  // ♪ and ◘ are dropped; ◙, ⌂ and § are text.
  EXPECT_EQ(Edited(*term, "ab\u266a\u25d8cd\u25d9\u2302\u00a7"),
            MakeRecord("abcd\n\x7f\x15").substr(0, 50));
  EXPECT_EQ(CardFile().substr(56, 50), MakeRecord("nut").substr(0, 50));
}

TEST(TransitScriptTest, TypedGlyphsOfEnterAreNoKeysFromAScript) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), kCards);
  pid_t pid = fork();
  if (pid == 0) {
    int in[2];
    if (pipe(in) != 0) _exit(127);
    const char keys[] = "e\u266a\u266a\u266a\u266a\u266a\u266ac\r\r\r\r\r\rQ";
    if (write(in[1], keys, sizeof keys - 1) < 0) _exit(127);
    close(in[1]);
    dup2(in[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    setenv("QUILLBOX_DRIVE", drive.path().c_str(), 1);
    execl(QUILLBOX_PATH, QUILLBOX_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // "c" typed in the heading, where six Enters would have stored the card
  // and "c" then cleared it.
  EXPECT_EQ(ReadFileBytes(drive.card_file()),
            MakeRecord("ciwi", " ", "K1", "nut") + kCards.substr(256));
}

// A locale of Latin-1, built for the test, as nothing here ships one.
class Latin1Locale {
 public:
  Latin1Locale() {
    std::string command = "localedef -i en_US -f ISO-8859-1 " + dir_.path() +
                          "/en_US.ISO-8859-1 2>/dev/null";
    built_ = std::system(command.c_str()) == 0;
  }
  bool built() const { return built_; }
  Environment environment() const {
    return {{"LOCPATH", dir_.path()}, {"LC_ALL", "en_US.ISO-8859-1"}};
  }

 private:
  TempDir dir_;
  bool built_ = false;
};

TEST_F(TransitTest, ATerminalInLatin1OrAsciiTypesItsCharacters) {
  Latin1Locale latin1;
  ASSERT_TRUE(latin1.built()) << "localedef could not build en_US.ISO-8859-1";
  for (const Environment& locale :
       {latin1.environment(), Environment{{"LC_ALL", "C"}}}) {
    SCOPED_TRACE(locale.back().second);
    auto term = Start(locale);
    // é, then ß and ½, which together would be one UTF-8 character.
    EXPECT_EQ(Edited(*term, "\xe9\xdf\xbd"),
              MakeRecord("\x82\xe1\xabi").substr(0, 50));
    term->Signal(SIGTERM);
    EXPECT_EQ(term->WaitExit(), 0);
  }
}

// A reply to another program's colour query, mouse reports, and 8-bit
// controls amid command letters: only the letters act.
TEST_F(TransitTest, UnaskedStringsAmidCommandsDoNothing) {
  Latin1Locale latin1;
  ASSERT_TRUE(latin1.built());
  const std::string kStrings =
      "\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]10;rgb:ffff/ffff/ffff\a"
      "\x1b[M !!\x1b[MCAs\x1b[<0;10;20M\x1b[<0;10;20m\x1bP1$r0m\x1b\\";
  const std::string kEightBit =
      "\x9b"
      "C\x9b"
      "1;2A\x9d"
      "0;Crs\a\x8fP";
  struct Run {
    const char* name;
    Environment locale;
    std::string strings;
  };
  const Run kRuns[] = {{"UTF-8", {}, kStrings},
                       {"Latin-1", latin1.environment(), kStrings + kEightBit}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.name);
    auto term = Start(run.locale);
    const std::string screen = term->ScreenText();
    term->SendBytes("=" + run.strings + "=-" + run.strings + "-");
    term->Settle();
    EXPECT_EQ(term->ScreenText(), screen);
    EXPECT_EQ(CardFile(), kCards);
    term->SendText("q");
    EXPECT_EQ(term->WaitExit(), 0);
    EXPECT_EQ(CardFile(), kCards);
  }
}

TEST_F(TransitTest, KittyKeysTypeTheirCharacters) {
  auto term = Start();
  // Shift with a letter, the shifted key's field, a code outside ASCII, a
  // keypad digit and the text field.
  EXPECT_EQ(
      Edited(*term, "\x1b[107;2u\x1b[49:33;2u\x1b[233u\x1b[57400u\x1b[0;;66u"),
      MakeRecord("K!\x82"
                 "1B")
          .substr(0, 50));
}

// Every mode the program asks for is given back on every way out: Q, an end
// signal and a fatal one. xterm is asked for Escape on Meta, but not where
// the terminal answers kitty's query, which gets kitty's keys instead.
TEST_F(TransitTest, TheTerminalsModesAreGivenBackOnEveryWayOut) {
  struct Asked {
    const char* name;
    const char* term;
    Kind kind;
    std::vector<std::string> asked, restored, never;
  };
  const Asked kTerminals[] = {
      {"xterm",
       "xterm-256color",
       kPlain,
       {"\x1b[?2004h", "\x1b[?1007s\x1b[?1007l", "\x1b[?1036s\x1b[?1036h"},
       {"\x1b[?2004l", "\x1b[?1007r", "\x1b[?1036r"},
       {"\x1b[>1u"}},
      {"screen",
       "screen",
       kPlain,
       {"\x1b[?2004h", "\x1b[?1007l"},
       {"\x1b[?2004l", "\x1b[?1007r"},
       {"1036", "\x1b[>1u"}},
      {"kitty's keys",
       "xterm-256color",
       kKitty,
       {"\x1b[?2004h", "\x1b[>1u"},
       {"\x1b[<u", "\x1b[?2004l", "\x1b[?1007r"},
       {"1036"}},
  };
  struct End {
    const char* name;
    int signal_number;  // 0 for Q
    int status;
  };
  for (const Asked& t : kTerminals) {
    for (const End& end : {End{"Q", 0, 0}, End{"SIGTERM", SIGTERM, 0},
                           End{"SIGUSR1", SIGUSR1, 128 + SIGUSR1}}) {
      SCOPED_TRACE(std::string(t.name) + ", " + end.name);
      auto term = Start({}, t.term, t.kind);
      size_t started = term->received().size();
      for (const std::string& mode : t.asked) {
        EXPECT_NE(term->received().find(mode), std::string::npos) << mode;
      }
      if (end.signal_number == 0) {
        term->SendText("q");
      } else {
        term->Signal(end.signal_number);
      }
      EXPECT_EQ(term->WaitExit(), end.status);
      for (const std::string& mode : t.restored) {
        EXPECT_NE(term->received().find(mode, started), std::string::npos)
            << mode;
      }
      for (const std::string& mode : t.never) {
        EXPECT_EQ(term->received().find(mode), std::string::npos) << mode;
      }
    }
  }
}

// A paste is no command while browsing; in the editor its lines fill the
// fields in turn, and the last field's line break drops the rest.
TEST_F(TransitTest, APasteRunsNoCommandAndFillsTheFieldsWhenEditing) {
  auto term = Start();
  const std::string screen = term->ScreenText();
  term->SendPaste("Cheers\nPLA");
  term->Settle();
  EXPECT_EQ(term->ScreenText(), screen);
  EXPECT_EQ(CardFile(), kCards);
  term->SendText("e");
  term->SendPaste("Ann\nElm St\n\n\nUSA\n12\nrest\nC");
  term->SendText("\r");
  term->Settle();
  EXPECT_EQ(CardFile(), MakeRecord("Anni", " ", "12", "Elm St", "", "", "USA") +
                            kCards.substr(256));
}

// Where the terminal sends kitty's keys a lone ESC byte is only ever the
// start of a sequence, so no split, however late its tail, runs a command
// or types its tail; and the wheel, which kitty turns into arrow keys, is
// asked to report while a field is open and is dropped.
TEST_F(TransitTest, WithKittysKeysNoSplitAndNoWheelChangesACard) {
  auto term = Start({}, "xterm-256color", kKitty);
  const std::string screen = term->ScreenText();
  for (const char* tail : {"c", "[C", "OP", "[A"}) {
    SCOPED_TRACE(tail);
    term->SendBytes("\x1b");
    term->Settle();  // the program waits with no deadline
    term->SendBytes(tail);
    term->Settle();
    EXPECT_EQ(term->ScreenText(), screen);
    EXPECT_EQ(CardFile(), kCards);
  }
  term->SendText("e");
  term->SendBytes("\x1b");
  term->Settle();
  size_t editing = term->received().size();
  term->SendBytes("[C");  // Right
  term->SendWheel(9, 12);
  term->SendWheel(9, 12);
  term->SendBytes("z\x1b[27;5;9~");  // and Ctrl+Tab, one more NUL
  term->Settle();
  EXPECT_NE(term->received().find("\x1b[?1000h\x1b[?1006h"), std::string::npos);
  term->SendBytes(kLeaveEditor);
  term->Settle();
  EXPECT_NE(term->received().find("\x1b[?1006l\x1b[?1000l", editing),
            std::string::npos);
  EXPECT_EQ(CardFile().substr(0, 50),
            MakeRecord(std::string("kz") + '\0' + "i").substr(0, 50));
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
}

// Outside UTF-8 the glyphs the locale's set has are shown as themselves.
TEST_F(TransitTest, ALatin1TerminalShowsTheCardsGlyphs) {
  Latin1Locale latin1;
  ASSERT_TRUE(latin1.built());
  cards_ = MakeRecord("\x82\xe1\x81\xab");
  auto utf8 = Start();
  const std::string screen = utf8->ScreenText();
  utf8->SendText("q");
  EXPECT_EQ(utf8->WaitExit(), 0);
  auto term = Start(latin1.environment(), "xterm-256color", kLatin1);
  const std::string kHeading = "    ││││ éßü½";
  EXPECT_EQ(term->RowText(9).substr(0, kHeading.size()), kHeading);
  EXPECT_EQ(term->ScreenText(), screen);
}

}  // namespace
}  // namespace quillbox::testing
