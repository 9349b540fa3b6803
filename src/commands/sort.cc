// Placeholder until sort lands.
#include "commands/file_commands.h"
#include "platform/system.h"

namespace quillbox {

void SortCards(Console& console, CardStore& store) {
  EndProgram(console, store.files());
}

}  // namespace quillbox
