// Fuzzes the key decoder with the bytes split into reads at chosen times.
// Input: a byte choosing the terminal's character set (UTF-8, Latin-1, or
// Shift_JIS, whose characters of two bytes may end in ASCII), then chunks,
// each a header byte (low five bits the length, high three a pause before
// it) and then that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/input_charset.h"
#include "terminal/keys.h"

namespace {

using quillbox::InputCharset;
using quillbox::Key;
using quillbox::KeyDecoder;

// Pauses around the escape and sequence delays, where the decoder's choices
// change.
constexpr int64_t kEscapeMs = KeyDecoder::kEscapeDelayMs;
constexpr int64_t kSequenceMs = KeyDecoder::kSequenceDelayMs;
constexpr int64_t kPausesMs[8] = {
    0,           1,    kEscapeMs - 1, kEscapeMs, kEscapeMs + 1, kSequenceMs - 1,
    kSequenceMs, 10000};

std::shared_ptr<const InputCharset> CharsetOf(uint8_t choice) {
  static const auto* const kCharsets =
      new std::shared_ptr<const InputCharset>[3] {
        nullptr, InputCharset::ForCodeset("ISO-8859-1"),
            InputCharset::ForCodeset("SHIFT_JIS")
      };
  return kCharsets[choice % 3];
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void Drain(KeyDecoder& decoder, int64_t now_ms, std::vector<Key>& keys) {
  while (std::optional<Key> key = decoder.Next(now_ms)) {
    Check(!key->empty());
    keys.push_back(*key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::shared_ptr<const InputCharset> charset = CharsetOf(data[0]);
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  KeyDecoder decoder(charset);
  std::vector<Key> keys;
  std::string all_bytes;
  bool every_pause_short = true;
  int64_t now_ms = 0;
  int64_t last_bytes_ms = 0;
  size_t i = 0;
  while (i < input.size()) {
    uint8_t header = static_cast<uint8_t>(input[i++]);
    int64_t pause = kPausesMs[header >> 5];
    std::string_view bytes = input.substr(i, header & 0x1F);
    i += bytes.size();
    now_ms += pause;
    if (now_ms - last_bytes_ms >= KeyDecoder::kEscapeDelayMs) {
      every_pause_short = false;
    }
    Drain(decoder, now_ms, keys);
    // Once its deadline has passed, nothing may stay held back.
    if (std::optional<int64_t> deadline = decoder.Deadline()) {
      Check(*deadline > now_ms || !decoder.HasPending());
    }
    decoder.Feed(bytes, now_ms);
    if (!bytes.empty()) last_bytes_ms = now_ms;
    all_bytes += bytes;
    Drain(decoder, now_ms, keys);
  }
  // Whether time runs out or the input ends, what was held back comes out
  // the same, and nothing stays behind. One deadline may lead to the next
  // (a character cut short inside a paste, then the paste's own end), but
  // only a few.
  std::vector<Key> waited_keys = keys;
  KeyDecoder waited = decoder;
  for (int deadlines = 0; std::optional<int64_t> deadline = waited.Deadline();
       ++deadlines) {
    Check(deadlines < 4);
    Drain(waited, *deadline, waited_keys);
  }
  Check(!waited.HasPending());
  decoder.Finish();
  Drain(decoder, now_ms, keys);
  Check(!decoder.HasPending());
  Check(keys == waited_keys);

  // Reads that each come within the delay of the one before are one burst:
  // where they split must not change a key.
  if (every_pause_short) {
    KeyDecoder burst(charset);
    burst.Feed(all_bytes, 0);
    burst.Finish();
    std::vector<Key> burst_keys;
    Drain(burst, 0, burst_keys);
    Check(keys == burst_keys);
  }
  return 0;
}
