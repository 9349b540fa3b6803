// Owns changing cards from the card screen: the overtype field editor, the
// editing of the card on screen, and adding a card after the last.
#ifndef QUILLBOX_SCREEN_CARD_EDITOR_H_
#define QUILLBOX_SCREEN_CARD_EDITOR_H_

#include <string>

#include "screen/card_screen.h"
#include "store/card_store.h"
#include "terminal/console.h"

namespace quillbox {

// Whether a field is the card's last: a pasted line break moves on from
// any other.
enum class FieldPlace { kNotLast, kLast };

// Edits `text` in place, shown from `column` on `row`, until Enter, or
// until a pasted line break where the field is not the last. The text keeps
// its length; it must not be empty.
void EditField(Console& console, std::string& text, int column, int row,
               FieldPlace place = FieldPlace::kLast);

// Edits the six fields of the working card in screen order, showing the
// card on `screen` after each, and stores it.
void EditCard(Console& console, CardStore& store, CardScreen& screen);

// Makes the position the one after the last card and shows it; the caller
// goes on with EditCard in the same key press. A file that holds all the
// cards it can ends the run first.
void AddCard(CardStore& store, CardScreen& screen);

}  // namespace quillbox

#endif  // QUILLBOX_SCREEN_CARD_EDITOR_H_
