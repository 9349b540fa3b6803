// Owns export into a vdir: one contact a file, named by its UID, and the
// list of what the export wrote there, so that a later export replaces or
// removes only its own files, and only while they are as it wrote them.
#ifndef QUILLBOX_COMPANIONS_EXPORT_VDIR_H_
#define QUILLBOX_COMPANIONS_EXPORT_VDIR_H_

#include <optional>
#include <string>
#include <string_view>

#include "formats/vcard_cards.h"

namespace quillbox {

// The list: "SHA-1  name" a line, as sha1sum writes and checks it.
inline constexpr std::string_view kVdirListName = ".quillbox-export.sha1";

// Every card of the card file into `directory` (made when missing); its
// exit status.
int ExportVdir(const std::string& directory, std::optional<VcardMap> map);

}  // namespace quillbox

#endif  // QUILLBOX_COMPANIONS_EXPORT_VDIR_H_
