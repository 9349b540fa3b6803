// quillbox export --format vdir --output DIR.
#include "companions/export_vdir.h"

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "companions/command_line.h"
#include "files/directory_files.h"
#include "files/errors.h"
#include "files/plain_file.h"
#include "formats/card_uid.h"
#include "store/card_store.h"

namespace quillbox {
namespace {

constexpr size_t kHexDigits = 40;

// A name the list may hold: a file of its own directory, no hidden one.
bool IsContactName(std::string_view name) {
  return name.size() > 4 && name.substr(name.size() - 4) == ".vcf" &&
         name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Name to the SHA-1 of the bytes written. A line that is not one of ours
// names nothing, so its file is never touched.
std::map<std::string, std::string> ParseList(std::string_view text) {
  std::map<std::string, std::string> listed;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.size() < kHexDigits + 3 || line.substr(kHexDigits, 2) != "  ") {
      continue;
    }
    const std::string_view hash = line.substr(0, kHexDigits);
    const std::string_view name = line.substr(kHexDigits + 2);
    if (hash.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
        IsContactName(name)) {
      listed.emplace(name, hash);
    }
  }
  return listed;
}

std::string HashOf(std::string_view bytes) { return HexOf(Sha1Of(bytes)); }

void WriteWhole(const std::string& path, std::string_view bytes) {
  OutputFile file = OutputFile::Replacing(path);
  file.Write(bytes);
  file.Finish();
}

class VdirOut {
 public:
  VdirOut(std::string directory, std::optional<VcardMap> map)
      : directory_(std::move(directory)), contacts_(std::move(map)) {
    MakeDirectory(directory_);
    const EntryBytes list = ReadEntry(PathOf(kVdirListName));
    if (list.kind == EntryBytes::kFile) listed_ = ParseList(list.bytes);
  }

  void Chunk(std::span<const char> records, int64_t first, size_t stored) {
    const size_t count = records.size() / kRecordLength;
    for (size_t i = 0; i < count; ++i) {
      StopIfSignalled();
      text_.clear();
      contacts_.Card(RecordAt(records, i), text_);
      Put(contacts_.last_uid() + ".vcf");
    }
    short_number_ = first;
    short_bytes_ = stored;
  }

  void End() {
    for (const auto& [name, hash] : listed_) {
      if (kept_.contains(name)) continue;
      const EntryBytes now = ReadEntry(PathOf(name));
      if (now.kind == EntryBytes::kMissing) continue;
      if (now.kind == EntryBytes::kFile && HashOf(now.bytes) == hash) {
        RemoveFile(PathOf(name));
        ++count_.removed;
      } else {
        LeftAlone(name, hash);
      }
    }
    std::string list;
    for (const auto& [name, hash] : kept_) list += hash + "  " + name + "\n";
    WriteWhole(PathOf(kVdirListName), list);
    ReportShortRecord(short_number_, short_bytes_);
    Complain("quillbox: export: " + std::to_string(count_.written) +
             " contacts written, " + std::to_string(count_.unchanged) +
             " unchanged, " + std::to_string(count_.removed) + " removed in " +
             directory_ +
             (count_.left > 0
                  ? "; " + std::to_string(count_.left) + " left as they are"
                  : ""));
  }

 private:
  std::string PathOf(std::string_view name) const {
    return directory_ + "/" + std::string(name);
  }

  // A card's file: written where it is missing or still as this export's
  // list says it was written; left alone where it was changed since, or
  // was never written by an export. A file that holds just what would be
  // written stays unlisted unless the list named it: sameness today is no
  // leave to replace or remove it later.
  void Put(const std::string& name) {
    const std::string hash = HashOf(text_);
    const EntryBytes now = ReadEntry(PathOf(name));
    const auto listed = listed_.find(name);
    if (now.kind == EntryBytes::kFile && now.bytes == text_) {
      if (listed != listed_.end()) kept_[name] = hash;
      ++count_.unchanged;
      return;
    }
    const bool ours =
        now.kind == EntryBytes::kMissing ||
        (now.kind == EntryBytes::kFile && listed != listed_.end() &&
         HashOf(now.bytes) == listed->second);
    if (!ours) {
      LeftAlone(name, listed != listed_.end() ? listed->second : "");
      return;
    }
    WriteWhole(PathOf(name), text_);
    kept_[name] = hash;
    ++count_.written;
  }

  // Still listed, so that the next export tells of it again; a file the
  // list never named stays unnamed.
  void LeftAlone(const std::string& name, const std::string& listed_hash) {
    ++count_.left;
    if (listed_hash.empty()) {
      Complain("quillbox: export: " + PathOf(name) +
               " was not written by an export; left as it is");
      return;
    }
    kept_[name] = listed_hash;
    Complain("quillbox: export: " + PathOf(name) +
             " has changed since the last export; left as it is");
  }

  const std::string directory_;
  VcardCardWriter contacts_;
  std::map<std::string, std::string> listed_;
  std::map<std::string, std::string> kept_;  // the list to write
  std::string text_;
  // Files written, left as they were, removed, and left alone.
  struct {
    int64_t written = 0, unchanged = 0, removed = 0, left = 0;
  } count_;
  int64_t short_number_ = 0;
  size_t short_bytes_ = 0;
};

}  // namespace

int ExportVdir(const std::string& directory, std::optional<VcardMap> map) {
  std::optional<InputFile> cards = InputFile::OpenSystemPath(kCardFilePath);
  VdirOut out(directory, std::move(map));
  ReadCards(cards, [&](std::span<const char> records, int64_t first,
                       size_t stored) { out.Chunk(records, first, stored); });
  out.End();
  return 0;
}

}  // namespace quillbox
