// find --format mutt as mutt itself reads it: its query command run from
// mutt in a real terminal, the answer shown in mutt's query menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/vterm_terminal.h"
#include "support/cards.h"
#include "support/temp_dir.h"

namespace quillbox::testing {
namespace {

constexpr char kMutt[] = "/usr/bin/mutt";

// Waits until the screen shows `text`: mutt drops keys typed before its
// prompts, so each answer waits for its prompt.
bool AwaitText(VtermTerminal& term, const std::string& text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (term.ScreenText().find(text) == std::string::npos) {
    if (term.exited() || std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    term.AwaitKeyWait();
    term.Update();
  }
  return true;
}

TEST(MailQueryE2eTest, MuttListsTheAddressesOfTheCardsFound) {
  if (access(kMutt, X_OK) != 0) {
    GTEST_SKIP() << "mutt is not installed (scripts/deps.sh installs it)";
  }
  TempDrive drive;
  WriteFileBytes(drive.card_file(),
                 MakeRecord("Smith, Anna", " ", "G2", "Acme",
                            "anna@acme.com, a.smith@home.org") +
                     MakeRecord("Jones", " ", "", "bob@jones.net") +
                     MakeRecord("Anna Berg", " ", "", "anna@berg.se"));
  WriteFileBytes(drive / "mbox", "");
  std::string muttrc = "set query_command = \"";
  muttrc += QUILLBOX_PATH;
  muttrc += " find --format mutt %s\"\n";
  muttrc += "set folder = \"" + drive.path() + "\"\n";
  muttrc += "set spoolfile = \"" + (drive / "mbox") + "\"\n";
  muttrc += "set mbox_type = mbox\n";
  WriteFileBytes(drive / "muttrc", muttrc);
  VtermTerminal mutt(
      {kMutt, "-n", "-F", drive / "muttrc", "-f", drive / "mbox"},
      {{"QUILLBOX_DRIVE", drive.path()},
       {"HOME", drive.path()},
       {"TERM", "xterm-256color"}});
  ASSERT_TRUE(AwaitText(mutt, "Msgs:0")) << mutt.ScreenText();
  mutt.SendText("Q");
  ASSERT_TRUE(AwaitText(mutt, "Query:")) << mutt.ScreenText();
  mutt.SendText("anna");
  mutt.SendKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(AwaitText(mutt, "anna@berg.se")) << mutt.ScreenText();
  // One row an address, its card's heading as the name and its code as
  // the other column, in the order of the cards; Jones is not asked for.
  const struct {
    int row;
    std::vector<std::string> shown;
  } rows[] = {
      {2, {"1", "anna@acme.com", "Smith, Anna", "(G2)"}},
      {3, {"2", "a.smith@home.org", "Smith, Anna", "(G2)"}},
      {4, {"3", "anna@berg.se", "Anna Berg"}},
  };
  for (const auto& r : rows) {
    const std::string text = mutt.RowText(r.row);
    size_t at = 0;
    for (const std::string& part : r.shown) {
      at = text.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << mutt.ScreenText();
    }
  }
  EXPECT_EQ(mutt.RowText(4).find('('), std::string::npos) << mutt.RowText(4);
  EXPECT_EQ(mutt.RowText(5), "");
  EXPECT_EQ(mutt.RowText(25), "quillbox: e-mail addresses found");
  mutt.SendText("q");
  ASSERT_TRUE(AwaitText(mutt, "Msgs:0")) << mutt.ScreenText();
  mutt.SendText("q");
  EXPECT_EQ(mutt.WaitExit(), 0);
}

}  // namespace
}  // namespace quillbox::testing
