// Placeholder until the summary listing lands.
#include "commands/file_commands.h"

namespace quillbox {

void ListSummary(Console&, CardStore&) {}

}  // namespace quillbox
