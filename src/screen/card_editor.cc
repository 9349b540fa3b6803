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

// One field open for typing: its text, the cursor on it, and how a paste
// into it goes on.
class FieldEditor {
 public:
  FieldEditor(Console& console, std::string& text, int column, int row)
      : console_(console), text_(text), column_(column), row_(row) {
    console_.MoveCursor(row_, column_);
    console_.WriteText(Character());
  }

  void Highlight() {
    console_.SetColour(colour::kYellow, colour::kRed);
    MoveToCursor();
    console_.WriteText(Character());
  }
  void Unhighlight() {
    console_.SetColour(colour::kBrightWhite, colour::kBlack);
    Rewrite();
  }

  // True when the key leaves the field.
  bool Take(Key key, FieldPlace place) {
    if (key.pasted()) return TakePasted(key, place);
    if (key == Key::Extended(scan::kRight)) {
      console_.SetColour(colour::kBrightWhite, colour::kBlack);
      if (++cursor_ > length()) cursor_ = length();
      Rewrite();
    } else if (key == Key::Char(kEnter)) {
      return true;
    } else if (key == Key::Extended(scan::kLeft)) {
      if (--cursor_ < 1) cursor_ = 1;
      Rewrite();
    } else if (key == Key::Char(kBackspace)) {
      if (--cursor_ < 1) cursor_ = 1;
      Put(' ');
    } else {
      // Any other extended key stores its NUL.
      Put(static_cast<char>(key.first()));
      if (++cursor_ > length()) cursor_ = length();
    }
    return false;
  }

 private:
  // A pasted line goes on in the next field; the edit never ends by it.
  bool TakePasted(Key key, FieldPlace place) {
    if (key.source() == KeySource::kPasteEnd) {
      dropping_paste_ = false;
    } else if (dropping_paste_) {
      // Past the field's end, or past the last field's line.
    } else if (key.first() == kEnter) {
      if (place == FieldPlace::kNotLast) return true;
      dropping_paste_ = true;
    } else {
      Put(static_cast<char>(key.first()));
      if (cursor_ == length()) {
        dropping_paste_ = true;
      } else {
        ++cursor_;
      }
    }
    return false;
  }

  int length() const { return static_cast<int>(text_.size()); }
  std::string_view Character() const {
    return std::string_view(&text_[cursor_ - 1], 1);
  }
  void MoveToCursor() { console_.MoveCursor(row_, column_ + cursor_ - 1); }
  void Rewrite() {
    MoveToCursor();
    console_.WriteLine(Character());
  }
  void Put(char c) {
    text_[cursor_ - 1] = c;
    Rewrite();
  }

  Console& console_;
  std::string& text_;
  const int column_;
  const int row_;
  int cursor_ = 1;  // always names a character of the text
  bool dropping_paste_ = false;
};

}  // namespace

void EditField(Console& console, std::string& text, int column, int row,
               FieldPlace place) {
  if (text.empty()) return;
  FieldEditor field(console, text, column, row);
  for (;;) {
    field.Highlight();
    const Key key = console.WaitKey(KeyWait::kEditor);
    field.Unhighlight();
    if (field.Take(key, place)) return;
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
