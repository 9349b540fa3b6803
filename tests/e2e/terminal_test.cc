// The terminal backend in a terminal emulator: glyphs, colours, keys, the
// final screen and the ends, under terminals of 256 and of 8 colours.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/process_run.h"
#include "support/temp_dir.h"
#include "text/cp437.h"

namespace quillbox::testing {
namespace {

// Runs a paint demo and the program itself on an emulated terminal and checks what a user would
// see there: glyphs, colours, cursor, bells, terminal modes and exit status. The tests of
// TerminalTest take a settled terminal from Start(), send it keys, signals or sizes, and settle
// again or wait for the exit before they read the screen, which changes only as output is drained.
// Expected glyphs are written as code page 437 bytes and turned into UTF-8 here. ExpectPainted()
// serves both the running demo and the screen it leaves behind.
std::string Glyphs(std::string_view bytes) {
  std::string out;
  // The cast keeps bytes from 0x80 up in range where char is signed: "\xDA" has to look up 218,
  // not -38.
  for (char c : bytes) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
  return out;
}

// What the demo paints: bytes from a row and column, in one colour pair.
struct Painted {
  int row;
  int column;
  std::string bytes;
  PcColours colours;
};

// These repeat what PaintDemo() paints, plus two blanks, at (1, 4) and (25, 80), that it leaves to
// ClearScreen(): they show that the cleared screen took 7 on 0 and that the box's colours stop at
// column 3. A foreground from 16 up blinks, so 28 is colour 12 blinking.
const Painted kPainted[] = {
    {1, 1, "\xDA\xC4\xBF", {15, 1}},
    {2, 1, "\xC0\xC4\xD9", {15, 1}},
    {1, 4, " ", {7, 0}},
    {1, 5, "Yellow", {14, 0}},
    {1, 12, "Green", {2, 4}},
    {1, 18, "Blink", {28, 1}},
    {1, 24, "Black", {0, 7}},
    {1, 30, "White", {7, 0}},
    {1, 36, "Bright", {9, 3}},
    {25, 80, " ", {7, 0}},
};

bool CookedModes(const VtermTerminal& term) {
  termios modes = term.modes();
  tcflag_t cooked = ICANON | ECHO | ISIG;
  // All three flags have to be set, so false means that at least one of them is off, not that all
  // are.
  return (modes.c_lflag & cooked) == cooked;
}

// The demo's row 3 (bytes 1-6, 14-27, "|", 0, "|", 127, 130, 176, 219, 224,
// 227, 248, 255, "|"), typed from the code page 437 chart.
const char kPictureRow[] = "☺☻♥♦♣♠♫☼►◄↕‼¶§▬↨↑↓→←| |⌂é░█απ°\u00A0|";

void ExpectPainted(const VtermTerminal& term) {
  for (const Painted& p : kPainted) {
    // One byte fills one cell, so byte i is looked for at column + i: the three bytes at (1, 1)
    // are checked in columns 1, 2 and 3.
    for (size_t i = 0; i < p.bytes.size(); ++i) {
      int column = p.column + static_cast<int>(i);
      SCOPED_TRACE("row " + std::to_string(p.row) + " column " +
                   std::to_string(column));
      EXPECT_EQ(term.Cell(p.row, column).glyph, Glyphs(p.bytes.substr(i, 1)));
      EXPECT_EQ(term.Colours(p.row, column), p.colours);
    }
  }
  EXPECT_EQ(term.RowText(3), kPictureRow);
  // Column 22 holds the NUL byte, after twenty glyphs and a bar. It shows as a blank, so the row's
  // text alone could not tell whether it was painted in its colours.
  EXPECT_EQ(term.Colours(3, 22), (PcColours{7, 0}));
}

class TerminalTest : public ::testing::TestWithParam<const char*> {
 protected:
  // TERM goes last in the list, and for a name given twice the VtermTerminal constructor keeps the
  // later value, so the test's parameter wins over a TERM passed in by the caller.
  std::unique_ptr<VtermTerminal> Start(Environment environment = {}) {
    environment.emplace_back("TERM", GetParam());
    auto term = std::make_unique<VtermTerminal>(
        std::vector<std::string>{PAINT_DEMO_PATH}, environment);
    // Once this returns, the demo has painted and is blocked waiting for a key, so a test may read
    // the screen or take a byte count at once.
    term->Settle();
    return term;
  }
};

TEST_P(TerminalTest, PaintsGlyphsAndColoursWithTheCursorHidden) {
  auto term = Start();
  // "screen" is the terminal of eight colours, the bright ones as bold.
  EXPECT_EQ(term->terminal_colours(),
            std::string_view(GetParam()) == "screen" ? 8 : 256);
  ExpectPainted(*term);
  EXPECT_TRUE(term->alternate_screen());
  EXPECT_FALSE(term->cursor_visible());
  EXPECT_FALSE(CookedModes(*term));
}

// Sends each key to one running demo and reads the bytes it reports on row 5, in decimal. Keys
// without a character come as 0 and a second number, such as "0 72" for up. The demo numbers its
// keys, so a case that yielded no key, or two, would also fail the cases after it.
TEST_P(TerminalTest, KeysArriveAsThePcGivesThem) {
  struct KeyCase {
    const char* name;
    std::function<void(VtermTerminal&)> send;
    const char* bytes;
  };
  // These helpers return a function that sends later, so they capture their arguments by value:
  // the parameters are gone by the time a case runs.
  auto key = [](VTermKey k) { return [k](VtermTerminal& t) { t.SendKey(k); }; };
  auto text = [](const char* s) {
    return [s](VtermTerminal& t) { t.SendText(s); };
  };
  auto ctrl = [](char c) { return [c](VtermTerminal& t) { t.SendCtrl(c); }; };
  auto with = [](VTermKey k, VTermModifier m) {
    return [k, m](VtermTerminal& t) { t.SendKey(k, m); };
  };
  // Goes round the emulator's keyboard, for input it would not produce itself, such as a lone
  // 0xFF.
  auto bytes = [](const char* s) {
    return [s](VtermTerminal& t) { t.SendBytes(s); };
  };
  // An accented letter is sent as UTF-8 and arrives as its code page 437 byte, é as 130. The euro
  // sign has no place in that page, so of "€=" only the 61 of "=" may arrive, as a single key. The
  // alt+c string is split in two because "\x1bc" would be read as one hexadecimal escape.
  const KeyCase kCases[] = {
      {"up", key(VTERM_KEY_UP), "0 72"},
      {"down", key(VTERM_KEY_DOWN), "0 80"},
      {"left", key(VTERM_KEY_LEFT), "0 75"},
      {"right", key(VTERM_KEY_RIGHT), "0 77"},
      {"home", key(VTERM_KEY_HOME), "0 71"},
      {"end", key(VTERM_KEY_END), "0 79"},
      {"page up", key(VTERM_KEY_PAGEUP), "0 73"},
      {"page down", key(VTERM_KEY_PAGEDOWN), "0 81"},
      {"insert", key(VTERM_KEY_INS), "0 82"},
      {"delete", key(VTERM_KEY_DEL), "0 83"},
      {"F1", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1))), "0 59"},
      {"F5", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(5))), "0 63"},
      {"F10", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10))), "0 68"},
      {"F11", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(11))), "0 133"},
      {"F12", key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(12))), "0 134"},
      {"enter", key(VTERM_KEY_ENTER), "13"},
      {"backspace", key(VTERM_KEY_BACKSPACE), "8"},
      {"tab", key(VTERM_KEY_TAB), "9"},
      {"escape alone", key(VTERM_KEY_ESCAPE), "27"},
      {"ctrl+c", ctrl('c'), "3"},
      {"ctrl+z", ctrl('z'), "26"},
      {"ctrl+s", ctrl('s'), "19"},
      {"a letter", text("x"), "120"},
      {"e acute", text("\u00e9"), "130"},
      {"no glyph, dropped", text("\u20ac="), "61"},
      {"ctrl+right", with(VTERM_KEY_RIGHT, VTERM_MOD_CTRL), "0 116"},
      {"shift+left", with(VTERM_KEY_LEFT, VTERM_MOD_SHIFT), "0 75"},
      {"alt+up", with(VTERM_KEY_UP, VTERM_MOD_ALT), "0 152"},
      {"shift+F1",
       with(static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_MOD_SHIFT),
       "0 84"},
      {"ctrl+tab", with(VTERM_KEY_TAB, VTERM_MOD_CTRL), "0 148"},
      {"alt+c",
       bytes("\x1b"
             "c"),
       "0 46"},
      {"keypad enter", key(VTERM_KEY_KP_ENTER), "13"},
      {"keypad 5", key(VTERM_KEY_KP_5), "53"},
      {"an unknown sequence", bytes("\x1b[1;2;3 q"), "0 0"},
      {"a byte that begins no UTF-8", bytes("\xff"), "255"},
  };
  auto term = Start();
  int count = 0;
  for (const KeyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    c.send(*term);
    // Settling between cases keeps their bytes apart. Without it the lone escape could be read
    // together with the next case's byte as one sequence.
    term->Settle();
    EXPECT_EQ(term->RowText(5),
              "Key " + std::to_string(++count) + ": " + c.bytes);
  }
}

TEST_P(TerminalTest, CursorShowsWhereTheConsoleHasIt) {
  auto term = Start();
  term->SendText("c");
  term->Settle();
  EXPECT_TRUE(term->cursor_visible());
  // The demo turns the cursor on before it prints the key, so the cursor stands behind the printed
  // text: nine characters from column 1 leave it in column 10.
  EXPECT_EQ(term->cursor_row(), 5);
  EXPECT_EQ(term->cursor_column(), 10);  // after "Key 1: 99"
  term->SendText("c");
  term->Settle();
  EXPECT_FALSE(term->cursor_visible());
}

TEST_P(TerminalTest, Beeps) {
  auto term = Start();
  term->SendText("b");
  term->Settle();
  // The count runs from the program's start, so this also shows that painting the demo rang no
  // bell.
  EXPECT_EQ(term->bells(), 1);
}

TEST_P(TerminalTest, QuitLeavesTheFinalScreenOnTheNormalScreen) {
  auto term = Start();
  term->SendText("q");
  EXPECT_EQ(term->WaitExit(), 0);
  EXPECT_FALSE(term->alternate_screen());
  EXPECT_TRUE(term->cursor_visible());
  // The demo moves the cursor to (10, 5) just before it shuts down, so the place proves that the
  // last move reached the terminal too.
  EXPECT_EQ(term->cursor_row(), 10);
  EXPECT_EQ(term->cursor_column(), 5);
  EXPECT_TRUE(CookedModes(*term));
  // The picture was painted on the alternate screen, which is gone by now, so finding it here
  // means that it was written again on the normal one.
  ExpectPainted(*term);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
// This form is tested for in a branch of its own because a compiler without __has_feature could
// not parse the call.
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

bool GivenBack(const VtermTerminal& term) {
  return !term.alternate_screen() && term.cursor_visible() && CookedModes(term);
}

TEST_P(TerminalTest, EndSignalsEndTheProgramCleanly) {
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    // Each signal ends its program, so every round needs a new terminal.
    auto term = Start();
    term->Signal(signal_number);
    EXPECT_EQ(term->WaitExit(), 0);
    // The demo writes this when its wait for a key throws InputEnded, so the signal came out as
    // the end of input and the normal shutdown followed.
    EXPECT_EQ(term->RowText(6), "Input ended");
    EXPECT_TRUE(GivenBack(*term));
  }
}

TEST_P(TerminalTest, AfterAHangUpNothingIsPainted) {
  auto term = Start();
  uint64_t before = term->bytes_received();
  term->Signal(SIGHUP);
  EXPECT_EQ(term->WaitExit(), 0);
  // WaitExit() drains what is left after the end, so a single late byte would show here. Not even
  // the sequence that leaves the alternate screen may be sent, which is why the modes are checked
  // and GivenBack() is not.
  EXPECT_EQ(term->bytes_received(), before);
  EXPECT_TRUE(CookedModes(*term));
}

TEST_P(TerminalTest, OtherSignalsGiveTheTerminalBackAndEndTheProgram) {
  for (int signal_number : {SIGUSR1, SIGSEGV, SIGALRM, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto term = Start();
    term->Signal(signal_number);
    int status = term->WaitExit();
    if (signal_number == SIGSEGV && kAddressSanitizer) {
      // AddressSanitizer's handler, which the program hands a fault on to,
      // ends the process its own way.
      EXPECT_NE(status, 0);
    } else {
      // WaitExit() reports a death by signal as 128 plus its number, so SIGABRT, 6, gives 134.
      EXPECT_EQ(status, 128 + signal_number);
    }
    EXPECT_TRUE(GivenBack(*term));
  }
}

TEST_P(TerminalTest, ABrokenPipeIsIgnored) {
  auto term = Start();
  term->Signal(SIGPIPE);
  term->SendText("x");
  term->Settle();
  // "x" is key number 1, so the signal was not taken for a key either.
  EXPECT_EQ(term->RowText(5), "Key 1: 120");
  EXPECT_FALSE(term->exited());
}

TEST_P(TerminalTest, LongOutputIsShownAFewTimesASecondNotPerLine) {
  auto term = Start();
  uint64_t before = term->bytes_received();
  term->SendText("l");
  term->Settle(60000);
  // The demo starts its lines on row 24, and each line's end scrolls the text up by one. The last
  // line therefore rests on row 23 with an empty row below it.
  EXPECT_EQ(term->RowText(23), "Line 200000");
  EXPECT_EQ(term->RowText(5), "Key 1: 108");
  // Far less than a byte for each of the 200000 lines.
  EXPECT_LT(term->bytes_received() - before, 100000u);
}

TEST_P(TerminalTest, SmallTerminalShowsWhatFitsAndTheSizeItNeeds) {
  auto term = Start();
  // Resize() takes the height first, while the notice names the columns first: 20 rows of 60
  // columns read as 60x20.
  term->Resize(20, 60);
  term->Settle();
  EXPECT_EQ(term->RowText(1),
            Glyphs("\xDA\xC4\xBF Yellow Green Blink Black White Bright"));
  EXPECT_EQ(term->RowText(19), "");
  EXPECT_EQ(term->RowText(20),
            "Quillboxes needs an 80x25 terminal (now 60x20)");
  // Narrower, the notice is shortened but keeps both sizes.
  for (auto [columns, notice] :
       {std::pair{30, "Needs 80x25 (now 30x20)"},
        std::pair{17, "80x25 (now 17x20)"}, std::pair{11, "80x25/11x20"},
        std::pair{6, "80x25/"}}) {
    // The longest wording that fits is used. At 30 columns the 23 characters of "Needs 80x25 (now
    // 30x20)" fit, at 17 and at 11 the text fills the row exactly, and at 6 even the shortest form
    // is cut off.
    term->Resize(20, columns);
    term->Settle();
    EXPECT_EQ(term->RowText(20), notice);
  }
  term->Resize(25, 80);
  term->Settle();
  // Back at full size the cells that had been cut off are painted again, and the notice's row is
  // blank as before.
  ExpectPainted(*term);
  EXPECT_EQ(term->RowText(20), "");
}

TEST_P(TerminalTest, NoColorShowsColoursAsBoldAndReverse) {
  auto term = Start({{"NO_COLOR", "1"}});
  struct Shown {
    int column;
    bool bold, blink, reverse;
  };
  // Yellow on black, green on red, blinking bright blue on blue, black on
  // white, white on black, bright red on brown.
  const Shown kShown[] = {{5, true, false, false},   {12, false, false, true},
                          {18, true, true, true},    {24, false, false, true},
                          {30, false, false, false}, {36, true, false, true}};
  // The same cells are read twice, while the demo runs and after it has quit, because the final
  // screen is written separately and has to follow NO_COLOR as well.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "running" : "final screen");
    for (const Shown& s : kShown) {
      SCOPED_TRACE(s.column);
      VtermCell cell = term->Cell(1, s.column);
      // -1 is the terminal's own default, so no colour was set at all.
      EXPECT_EQ(cell.foreground, -1);
      EXPECT_EQ(cell.background, -1);
      // In the table bold stands for a foreground with bit 8 set, blink for bit 16 and reverse for
      // a background other than 0. 28 on 1 is 16 + 8 + 4 on a coloured ground, so it has all
      // three.
      EXPECT_EQ(cell.bold, s.bold);
      EXPECT_EQ(cell.blink, s.blink);
      EXPECT_EQ(cell.reverse, s.reverse);
    }
    EXPECT_EQ(term->RowText(3), kPictureRow);
    if (pass == 0) {
      term->SendText("q");
      EXPECT_EQ(term->WaitExit(), 0);
    }
  }
}

TEST_P(TerminalTest, AnEmptyNoColorKeepsTheColours) {
  auto term = Start({{"NO_COLOR", ""}});
  ExpectPainted(*term);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalTest,
                         ::testing::ValuesIn(kTerminalTypes),
                         [](const auto& info) {
                           // GoogleTest allows no hyphens in a test's name, so they are replaced.
                           return TestNameOf(info.param);
                         });

// The editor's cursor cell, yellow on blue, stays visible without colours.
TEST(TerminalNoColorTest, TheEditorsCursorShowsInReverse) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("Alpha"));
  VtermTerminal term({QUILLBOX_PATH},
                     {{"NO_COLOR", "yes"}, {"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  term.SendText("e");
  term.Settle();
  for (int column = 10; column <= 14; ++column) {
    SCOPED_TRACE(column);
    // The heading "Alpha" fills columns 10 to 14 and the cursor starts on its first letter, so
    // just that one cell is reversed.
    EXPECT_EQ(term.Cell(9, column).reverse, column == 10);
    EXPECT_EQ(term.Cell(9, column).foreground, -1);
  }
  EXPECT_TRUE(term.Cell(9, 10).bold);
  term.SendText("Z");
  term.Settle();
  EXPECT_TRUE(term.Cell(9, 11).reverse);
  EXPECT_FALSE(term.Cell(9, 10).reverse);
}

// Keys typed at a terminal act at once and unseen when the screen goes to a
// file, and the terminal gets its modes back.
TEST(TerminalKeysToAFileTest, TheKeyboardIsRawForTheRun) {
  TempDrive drive;
  const std::string card_file = drive.card_file();
  WriteFileBytes(card_file, MakeRecord("Alpha") + MakeRecord("Beta"));
  const std::string screen = drive / "screen.txt";
  // The shell sends standard output to the file and leaves the keyboard on the terminal. Its exec
  // puts the program in the shell's own process, so the pid that Settle() probes is the program's.
  VtermTerminal term(
      {"/bin/sh", "-c", "exec \"$0\" > \"$1\"", QUILLBOX_PATH, screen},
      {{"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  EXPECT_FALSE(CookedModes(term));
  term.SendText("m");
  // With signals from keys turned off this arrives as a key. In cooked mode it would interrupt the
  // program and the "q" below would have no reader.
  term.SendCtrl('c');
  term.Settle();
  EXPECT_EQ(ReadFileBytes(card_file).substr(50, 1), "X");
  EXPECT_EQ(term.ScreenText(), std::string(25, '\n'));  // nothing echoed
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_TRUE(CookedModes(term));
  EXPECT_NE(ReadFileBytes(screen).find("DEL"), std::string::npos);
}

// A program busy with anything but waiting for a key (here a sleep, as
// well as a disk sync) is waited for, and a timeout says what it was doing.
TEST(TerminalSettleTest, WaitsForAProgramThatIsNotWaitingForAKey) {
  VtermTerminal term({"/bin/sleep", "30"});
  try {
    // sleep is blocked in a call other than poll, so it never counts as idle and the 300 ms run
    // out.
    term.Settle(300);
    ADD_FAILURE() << "settled on a sleeping program";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("not waiting for a key"),
              std::string::npos)
        << error.what();
  }
}

// A terminal type that cannot show the card screen is refused on standard
// error before the card file is touched.
TEST(TerminalTypeTest, OneThatCannotShowTheScreenIsRefused) {
  const struct {
    const char* term;
    std::string line;
  } cases[] = {
      {"dumb", "the terminal type 'dumb' cannot show the card screen"},
      {"no-such-terminal",
       "cannot use the terminal type \"no-such-terminal\"; set TERM to one "
       "terminfo knows"},
  };
  // The entry below replaces the inherited variable of the same name, so the options already set
  // are read here and carried over.
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    TempDrive drive;
    const std::string err = drive / "err";
    VtermTerminal term(
        {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", QUILLBOX_PATH, err},
        {{"TERM", c.term},
         {"QUILLBOX_DRIVE", drive.path()},
         // ncurses leaks what it set up for a type it does not know.
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}});
    EXPECT_EQ(term.WaitExit(), 1);
    EXPECT_EQ(ReadFileBytes(err), "quillbox: " + c.line + "\n");
    // 25 empty rows: nothing was drawn before the refusal.
    EXPECT_EQ(term.ScreenText(), std::string(25, '\n'));
    EXPECT_TRUE(CookedModes(term));
    EXPECT_TRUE(EntryNames(drive.tessary()).empty());
  }
}

// The program itself: a card holding BEL beeps each time it is shown, and a
// narrow window keeps the card file as it was and says both sizes.
TEST(TerminalProgramTest, ABellInACardBeepsAndANarrowWindowSaysItsSize) {
  TempDrive drive;
  const std::string cards = MakeRecord("Ring\a") + MakeRecord("Quiet");
  WriteFileBytes(drive.card_file(), cards);
  VtermTerminal term({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}});
  term.Settle();
  EXPECT_EQ(term.bells(), 1);
  // With two cards, two steps forward lead through "Quiet" and back to "Ring", whose second
  // showing rings again.
  term.SendText("==");
  term.Settle();
  EXPECT_EQ(term.bells(), 2);
  term.Resize(10, 30);
  term.Settle();
  EXPECT_EQ(term.RowText(10), "Needs 80x25 (now 30x10)");
  term.Resize(25, 80);
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
  EXPECT_EQ(ReadFileBytes(drive.card_file()), cards);
}

// With no terminal, a bell has no one to ring for: the screen's text, which
// a script keeps, holds no BEL.
TEST(TerminalProgramTest, ABellInACardStaysOutOfAScriptsScreen) {
  TempDrive drive;
  WriteFileBytes(drive.card_file(), MakeRecord("Ring\a"));
  const ProcessResult run =
      RunProcess({QUILLBOX_PATH}, {{"QUILLBOX_DRIVE", drive.path()}}, "Q");
  EXPECT_EQ(run.status, 0) << run.err;
  // Without this check an empty output would pass the search for BEL below.
  EXPECT_NE(run.out.find("Ring"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\a'), std::string::npos) << run.out;
}

TEST(TerminalLocaleTest, WithoutUtf8BoxesUseLineDrawingAndTheRestAscii) {
  VtermTerminal term({PAINT_DEMO_PATH}, {{"LANG", "C"}, {"LC_ALL", "C"}});
  term.Settle();
  // Three glyphs of three UTF-8 bytes each make the nine bytes compared.
  EXPECT_EQ(term.RowText(1).substr(0, 9), "\u250c\u2500\u2510");
  EXPECT_EQ(term.RowText(2), "\u2514\u2500\u2518");
  EXPECT_EQ(term.Cell(3, 1).glyph, "o");
  // Columns 24 and 25 hold the bytes 127 and 130, which a UTF-8 terminal shows as ⌂ and é.
  EXPECT_EQ(term.Cell(3, 24).glyph, "^");
  EXPECT_EQ(term.Cell(3, 25).glyph, "e");
  term.SendText("q");
  EXPECT_EQ(term.WaitExit(), 0);
  // The screen left behind uses plain ASCII for the box, unlike the running one.
  EXPECT_EQ(term.RowText(2), "+-+");
}

}  // namespace
}  // namespace quillbox::testing
