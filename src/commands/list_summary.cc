// The summary listing: every card as one line, 22 to a page.
#include <cstdint>
#include <string>

#include "commands/file_commands.h"
#include "files/record_file.h"
#include "store/card_store.h"
#include "terminal/console.h"
#include "terminal/keys.h"

namespace quillbox {
namespace {

constexpr int kPageLines = 22;
// The listing starts on row 2, below the title bar. Rows 4 to 22 are
// cleared before the first page, rows 4 to 23 after each full one.
constexpr int kListRow = 2;
constexpr int kFirstClearedRow = 4;
constexpr int kLastClearedFirst = 22;
constexpr int kLastClearedAfterAPage = 23;
constexpr int kShownWidth = 36;  // of the heading and of line 1
constexpr int kBlankWidth = 79;  // column 80 is left alone

}  // namespace

After ListSummary(Console& console, CardStore& store) {
  RecordFiles& files = store.files();
  const CardFields& fields = store.fields();
  const std::string blank(kBlankWidth, ' ');

  for (int row = kFirstClearedRow; row <= kLastClearedFirst; ++row) {
    console.MoveCursor(row, 1);
    console.WriteLine(blank);
  }
  console.MoveCursor(kListRow, 1);

  // Taken once: cards added meanwhile are not listed, and a short last
  // record never is.
  const double limit = store.CardCount();
  for (int64_t n = 1; n <= limit; ++n) {
    store.set_position(static_cast<double>(n));
    files.ReadRecord(kCardFile, n);
    console.WriteFormatted("#### ", {static_cast<double>(n)}, LineEnd::kNo);
    console.WriteText(fields.heading.text().substr(0, kShownWidth));
    console.WriteText(" ");
    console.WriteLine(fields.line1.text().substr(0, kShownWidth));
    if (n % kPageLines == 0) {
      console.WaitKey(KeyWait::kAny);
      // Rows 2 and 3 stay until the next page writes over them.
      for (int row = kFirstClearedRow; row <= kLastClearedAfterAPage; ++row) {
        console.MoveCursor(row, 1);
        console.WriteText(blank);
      }
      console.MoveCursor(kListRow, 1);
    }
  }
  console.WaitKey(KeyWait::kAny);
  files.CloseAllFiles();
  return After::BrowsingStart();
}

}  // namespace quillbox
