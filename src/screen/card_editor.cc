// The overtype field editor, editing the card on screen, and adding a card.
#include "screen/card_editor.h"

#include <cmath>
#include <string>
#include <string_view>

#include "store/card_store.h"
#include "terminal/keys.h"

namespace quillbox {
namespace {

// The field is open for typing while it lives, also when a failure ends
// the edit.
class OpenField {
 public:
  explicit OpenField(Console& console) : console_(console) {
    console_.SetFieldOpen(true);
  }
  ~OpenField() { console_.SetFieldOpen(false); }
  OpenField(const OpenField&) = delete;
  OpenField& operator=(const OpenField&) = delete;

 private:
  Console& console_;
};

}  // namespace

void EditField(Console& console, std::string& text, int column, int row,
               FieldPlace place) {
  // Every cursor index below must name a character of the text.
  if (text.empty()) return;
  const int length = static_cast<int>(text.size());
  int cursor = 1;
  // The rest of this paste goes nowhere: past the field's end, or past the
  // last field's line.
  bool dropping_paste = false;
  auto character = [&] { return std::string_view(&text[cursor - 1], 1); };
  auto move_to_cursor = [&] { console.MoveCursor(row, column + cursor - 1); };

  console.MoveCursor(row, column);
  console.WriteText(character());
  for (;;) {
    console.SetColour(colour::kYellow, colour::kRed);
    move_to_cursor();
    console.WriteText(character());

    const Key key = console.WaitKey(KeyWait::kEditor);

    console.SetColour(colour::kBrightWhite, colour::kBlack);
    move_to_cursor();
    console.WriteLine(character());

    if (key.source() == KeySource::kPasteEnd) {
      dropping_paste = false;
    } else if (key.source() == KeySource::kPaste) {
      if (dropping_paste) continue;
      if (key.first() == kEnter) {
        // A pasted line goes on in the next field; the edit never ends by it.
        if (place == FieldPlace::kNotLast) return;
        dropping_paste = true;
        continue;
      }
      text[cursor - 1] = static_cast<char>(key.first());
      move_to_cursor();
      console.WriteLine(character());
      if (cursor == length) {
        dropping_paste = true;
      } else {
        ++cursor;
      }
    } else if (key == Key::Extended(scan::kRight)) {
      console.SetColour(colour::kBrightWhite, colour::kBlack);
      if (++cursor > length) cursor = length;
      move_to_cursor();
      console.WriteLine(character());
    } else if (key == Key::Char(kEnter)) {
      return;
    } else if (key == Key::Extended(scan::kLeft)) {
      if (--cursor < 1) cursor = 1;
      move_to_cursor();
      console.WriteLine(character());
    } else if (key == Key::Char(kBackspace)) {
      if (--cursor < 1) cursor = 1;
      text[cursor - 1] = ' ';
      move_to_cursor();
      console.WriteLine(character());
    } else {
      if (cursor > length) cursor = length;
      if (cursor < 1) cursor = 1;
      // Any other extended key stores its NUL.
      text[cursor - 1] = static_cast<char>(key.first());
      move_to_cursor();
      console.WriteLine(character());
      if (++cursor > length) cursor = length;
    }
  }
}

void EditCard(Console& console, CardStore& store, CardScreen& screen) {
  WorkingCard& card = store.card();
  const CardField* last = nullptr;
  for (const CardField& field : kScreenOrder) {
    if (field.shown_as_text) last = &field;
  }
  {
    OpenField open(console);
    for (const CardField& field : kScreenOrder) {
      if (!field.shown_as_text) continue;
      EditField(console, card.*field.value, field.column, field.row,
                &field == last ? FieldPlace::kLast : FieldPlace::kNotLast);
      screen.ShowCard();
    }
  }
  store.StoreCard([&console] { console.Show(); });
}

void AddCard(CardStore& store, CardScreen& screen) {
  store.RequireRoomForACard();
  const double count = store.CardCount();
  // A short last record stays where it is: the new card goes after it, and
  // the gap before the new record reads back as NULs.
  const double position = std::ceil(count) + 1;
  store.set_position(position);
  screen.WriteIndicator(position, count);
}

}  // namespace quillbox
