// Fuzzes the card store with the input as the whole card file. Any bytes are
// a card file that opens, counts, loads and stores without a failure, and
// storing a card as it was loaded leaves the file's bytes as they were.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "files/paths.h"
#include "files/record_file.h"
#include "store/card_store.h"

namespace {

using quillbox::CardStore;
using quillbox::kRecordLength;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The drive, made once for the whole run and removed at exit.
class Drive {
 public:
  Drive() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/quillbox-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ + "/Tessary");
    quillbox::SetDriveRoot(root_);
  }
  ~Drive() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string card_file() const { return root_ + "/Tessary/Quillbox.fil"; }

 private:
  std::string root_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Drive drive;
  std::string original(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(drive.card_file(), std::ios::binary | std::ios::trunc);
    out.write(original.data(), static_cast<std::streamsize>(original.size()));
    Check(static_cast<bool>(out));
  }

  std::string expected = original;
  quillbox::RecordFiles files;
  CardStore store(files);
  store.OpenCardFile();
  double count = store.CardCount();
  Check(count == static_cast<double>(size) / kRecordLength);

  // Inside the file, past either end (they wrap) and between two cards;
  // then straight to the first and the last record, short or not.
  const double positions[] = {
      1, 2, count, 0, -3, count + 1, 1.5, 2.5, std::floor(count)};
  const int32_t records[] = {1, static_cast<int32_t>(std::ceil(count))};
  for (size_t step = 0; step < std::size(positions) + std::size(records);
       ++step) {
    if (step < std::size(positions)) {
      store.set_position(positions[step]);
      store.LoadCard();
    } else {
      int32_t number = records[step - std::size(positions)];
      if (number < 1) continue;
      store.LoadCardAt(number);
    }
    int32_t record = store.RecordNumber();
    Check(record >= 1);
    size_t start = static_cast<size_t>(record - 1) * kRecordLength;
    // The record as the file holds it, NUL past its end.
    std::string bytes =
        start < expected.size() ? expected.substr(start, kRecordLength) : "";
    bytes.resize(kRecordLength, '\0');
    const quillbox::WorkingCard& card = store.card();
    for (const quillbox::CardField& field : quillbox::kCardRecord) {
      Check(card.*field.value == bytes.substr(field.offset, field.width));
    }

    store.StoreCard({});
    // A short last record comes back whole, the rest of it NUL.
    if (expected.size() < start + kRecordLength) {
      expected.resize(start + kRecordLength, '\0');
    }
    expected.replace(start, kRecordLength, bytes);
    Check(store.CardCount() ==
          static_cast<double>(expected.size()) / kRecordLength);
  }

  // A changed card is stored left-justified, cut to its fields.
  store.set_position(1);
  store.LoadCard();
  store.card().heading = original.substr(0, 60);
  store.card().mark = "X";
  store.StoreCard({});
  store.LoadCard();
  std::string heading = original.substr(0, quillbox::kHeadingWidth);
  heading.resize(quillbox::kHeadingWidth, ' ');
  Check(store.card().heading == heading);
  Check(store.card().marked());
  files.CloseAllFiles();

  expected.replace(0, quillbox::kHeadingWidth + 1, heading + "X");
  Check(ReadAll(drive.card_file()) == expected);
  return 0;
}
