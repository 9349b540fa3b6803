// Placeholder until pack lands.
#include "commands/file_commands.h"

namespace quillbox {

void PackCards(Console&, CardStore&) {}

}  // namespace quillbox
