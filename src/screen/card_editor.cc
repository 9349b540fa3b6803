// Placeholder until the card editor lands.
#include "screen/card_editor.h"

namespace quillbox {

void EditField(Console&, std::string&, int, int) {}
void EditCard(CardScreen&) {}
void AddCard(CardScreen&) {}

}  // namespace quillbox
