// Owns what names a card outside the card file: SHA-1, the name-based UUID
// made from it, and the UID each exported card gets from its heading and its
// rank among cards of the same heading.
#ifndef QUILLBOX_FORMATS_CARD_UID_H_
#define QUILLBOX_FORMATS_CARD_UID_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

using Sha1Digest = std::array<uint8_t, 20>;

// SHA-1 (RFC 3174), fed a piece at a time.
class Sha1 {
 public:
  Sha1();
  void Add(std::string_view bytes);
  Sha1Digest Finish();

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 5> state_;
  std::array<uint8_t, 64> pending_{};
  size_t pending_size_ = 0;
  uint64_t total_ = 0;
};

Sha1Digest Sha1Of(std::string_view bytes);

// One 64-byte block into a SHA-1 state: with the processor's SHA
// instructions where it has them, else as the portable form does.
void Sha1Compress(const uint8_t* block, std::array<uint32_t, 5>& state);
void Sha1CompressPortable(const uint8_t* block, std::array<uint32_t, 5>& state);
// Lower-case hex, two digits a byte.
std::string HexOf(const Sha1Digest& digest);

using Uuid = std::array<uint8_t, 16>;

// The name-based UUID of version 5 (RFC 9562): SHA-1 of the namespace's 16
// bytes and the name.
Uuid NameUuid(const Uuid& name_space, std::string_view name);
// As 8-4-4-4-12 lower-case hex digits.
inline constexpr size_t kUuidTextSize = 36;
std::string UuidText(const Uuid& uuid);

// The namespace of every card's UID.
inline constexpr Uuid kCardUidSpace = {0x6b, 0x1e, 0x3c, 0x52, 0x9d, 0x0f,
                                       0x4a, 0x77, 0x8e, 0x21, 0x5c, 0xd4,
                                       0x30, 0xa9, 0x6f, 0x18};

// "quillbox-" and the UUID of a heading (in UTF-8, as the card shows it), a
// line break and the card's rank in decimal among cards of that heading,
// from 1 in card order. So a card's lines and code never change its UID,
// and no two cards of one export share one.
class CardUids {
 public:
  CardUids();
  // Good until the next call.
  std::string_view Next(std::string_view heading);

 private:
  static constexpr std::string_view kUidPrefix = "quillbox-";
  std::array<char, kUidPrefix.size() + kUuidTextSize> uid_;
  // The rank of the next card of a heading's hash.
  uint32_t NextRank(size_t hash);

  // By a hash of the heading, to keep a large file's export small: two
  // headings of one hash only share their ranks, and never a UID. Open
  // addressing, at most half full; rank 0 is a free slot.
  struct Seen {
    size_t hash = 0;
    uint32_t rank = 0;
  };
  Seen& Find(size_t hash);

  std::vector<Seen> seen_;
  size_t seen_count_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_FORMATS_CARD_UID_H_
