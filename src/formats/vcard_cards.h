// Owns contacts as cards: which vCard property fills which card field, both
// ways, by default as a person would write the card, or by a map.
#ifndef QUILLBOX_FORMATS_VCARD_CARDS_H_
#define QUILLBOX_FORMATS_VCARD_CARDS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/card_text.h"
#include "formats/card_uid.h"
#include "store/card_store.h"

namespace quillbox {

// A property a field takes, as "TEL;TYPE=cell": the name in upper case,
// the types in lower case; a property matches when it has them all.
struct VcardColumn {
  std::string name;
  std::vector<std::string> types;
};

// For each card field (by index in kCardColumns) its property, if any.
using VcardMap = std::array<std::optional<VcardColumn>, kColumnCount>;

// Checks a map of --columns as one of vCard properties: a CardTextError for
// the mark, or a name that is no property ("TEL;VALUE=uri").
void CheckVcardColumns(const ColumnMap& columns);

// A map of --columns for an export: one property for each field, never the
// same one twice.
VcardMap ParseVcardMap(std::string_view text);

// Writes each card as one vCard 3.0 with its UID; the mark stays behind.
// By default each line goes out as the property it is (a telephone, an
// e-mail or web address, the organisation, the street, else the note) and
// the lines once more as they are, for the way back. One writer for one
// export: the UIDs count the headings it has seen.
class VcardCardWriter {
 public:
  explicit VcardCardWriter(std::optional<VcardMap> columns);
  void Card(Record record, std::string& out);
  // The UID of the card last written.
  const std::string& last_uid() const { return uid_; }

 private:
  void TakeFields(Record record);
  const std::string* MappedTo(std::string_view name) const;
  void PutNames(std::string& out);
  void PutLines(std::string& out);
  void PutMapped(std::string& out);
  // One content line, `text` escaped between `prefix` and `suffix`.
  void Put(std::string_view head, std::string_view prefix,
           std::string_view text, std::string_view suffix, std::string& out);

  const bool by_default_;
  VcardMap map_;
  CardUids uids_;
  std::string uid_;
  // Reused from card to card: the fields as UTF-8, a value put together, a
  // content line before folding.
  std::array<std::string, kColumnCount> texts_;
  std::string text_;
  std::string head_;
  std::string line_;
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_VCARD_CARDS_H_
