// Owns contacts as cards: which vCard property fills which card field, both
// ways, by default as a person would write the card, or by a map.
#ifndef QUILLBOX_COMMANDS_VCARD_CARDS_H_
#define QUILLBOX_COMMANDS_VCARD_CARDS_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_text.h"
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

// 'heading=FN,line1="TEL;TYPE=cell",code=CATEGORIES' into a map; a
// CardTextError for a part that names no field, the mark, a field or a
// property twice.
VcardMap ParseVcardMap(std::string_view text);

// Reads contacts as cards. Every fault is gathered; after the last card,
// Next throws one CardTextError with a line for each.
class VcardCardReader {
 public:
  // Without options.columns, the default map, which cuts what it puts into
  // a field to the field's width.
  VcardCardReader(TextSource& source, const ImportOptions& options,
                  std::optional<VcardMap> columns);
  ~VcardCardReader();
  VcardCardReader(const VcardCardReader&) = delete;
  VcardCardReader& operator=(const VcardCardReader&) = delete;

  bool Next(std::span<char, kRecordLength> record);
  int64_t cut_fields() const;
  int64_t replaced_characters() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes each card as one vCard 3.0; the mark stays behind.
class VcardCardWriter {
 public:
  explicit VcardCardWriter(std::optional<VcardMap> columns);
  void Card(Record record, std::string& out);

 private:
  const bool by_default_;
  VcardMap map_;
  // Reused from card to card: the fields as UTF-8, the note, a content
  // line before folding.
  std::array<std::string, kColumnCount> texts_;
  std::string text_;
  std::string line_;
};

}  // namespace quillbox

#endif  // QUILLBOX_COMMANDS_VCARD_CARDS_H_
