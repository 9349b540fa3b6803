// SHA-1, name-based UUIDs and card UIDs.
#include "formats/card_uid.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quillbox {
namespace {

// Hashes with SHA-1 in blocks of 64 bytes and turns the digests into version 5 UUIDs and card
// UIDs. Sha1 gathers bytes until a block is full and gives it to Sha1Compress, which runs the SHA
// instructions or the portable rounds. CardUids finds a heading's rank in a hash table, then
// hashes the namespace, heading, line break and rank: in one block on the stack where they fit,
// else through NameUuid. Both ways must give the same bytes, or a heading's length would change
// how its UID is made.
uint32_t Rotated(uint32_t x, int by) { return (x << by) | (x >> (32 - by)); }

void AppendHex(uint8_t byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

constexpr std::array<uint32_t, 5> kSha1Start = {
    0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// Picks bit by bit: where b has a 1 the bit comes from c, elsewhere from d.
struct Choose {
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) {
    return d ^ (b & (c ^ d));
  }
};
struct Parity {
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; }
};
// A bit is set where at least two of the three words have it.
struct Majority {
  static uint32_t F(uint32_t b, uint32_t c, uint32_t d) {
    return (b & c) | (d & (b | c));
  }
};

// One round, the five words renamed by the caller instead of moved.
template <typename Function>
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t& b, uint32_t c,
                                         uint32_t d, uint32_t& e, uint32_t k,
                                         uint32_t word) {
  // The sum lands in e, which is the next round's a; the sums rely on unsigned wrap at 32 bits.
  e += Rotated(a, 5) + Function::F(b, c, d) + k + word;
  b = Rotated(b, 30);
}

// Twenty rounds, five at a time so that the names come round again.
template <typename Function>
[[gnu::always_inline]] inline void Rounds(const uint32_t* w, uint32_t k,
                                          uint32_t& a, uint32_t& b, uint32_t& c,
                                          uint32_t& d, uint32_t& e) {
  for (int t = 0; t < 20; t += 5) {
    Round<Function>(a, b, c, d, e, k, w[t]);
    // The e just written now plays a, and the old a to d move one place along. After five calls
    // each name has its first role again, so the loop can repeat.
    Round<Function>(e, a, b, c, d, k, w[t + 1]);
    Round<Function>(d, e, a, b, c, k, w[t + 2]);
    Round<Function>(c, d, e, a, b, k, w[t + 3]);
    Round<Function>(b, c, d, e, a, k, w[t + 4]);
  }
}

}  // namespace

void Sha1CompressPortable(const uint8_t* block,
                          std::array<uint32_t, 5>& state) {
  uint32_t w[80];
  // Copied rather than read through a word pointer, as the block may lie at any address.
  std::memcpy(w, block, 64);
  // SHA-1 reads its words high byte first, so a little-endian machine has to swap them.
  if constexpr (std::endian::native == std::endian::little) {
    for (uint32_t& word : std::span(w, 16)) word = __builtin_bswap32(word);
  }
#pragma GCC unroll 64
  // Must run upwards: from t = 19 on, w[t - 3] is itself a word made by this loop.
  for (int t = 16; t < 80; ++t) {
    w[t] = Rotated(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  Rounds<Choose>(w, 0x5A827999u, a, b, c, d, e);
  Rounds<Parity>(w + 20, 0x6ED9EBA1u, a, b, c, d, e);
  Rounds<Majority>(w + 40, 0x8F1BBCDCu, a, b, c, d, e);
  Rounds<Parity>(w + 60, 0xCA62C1D6u, a, b, c, d, e);
  // The state from before the block is added in, so each block's result depends on all blocks
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The SHA instructions take the words high lane first. Each group of four
// rounds finishes its four words of the schedule just before it uses them.
template <int kGroup>
[[gnu::always_inline, gnu::target("sha,sse4.1")]] inline void ShaGroup(
    __m128i (&w)[4], __m128i& abcd, __m128i& e_before) {
  __m128i& word = w[kGroup % 4];
  if constexpr (kGroup >= 4) {
    // The four vectors form a ring. The slot of this group still holds the words of four groups
    // ago, w[t - 16] onwards; the two steps mix in those 14, 8 and 3 back and rotate, as the
    // portable loop does.
    word = _mm_sha1msg2_epu32(
        _mm_xor_si128(_mm_sha1msg1_epu32(word, w[(kGroup - 3) % 4]),
                      w[(kGroup - 2) % 4]),
        w[(kGroup - 1) % 4]);
  }
  // After four rounds, e is the a from before them rotated by 30. The instruction derives it from
  // the previous group's state; group 0 has none and adds the starting e plainly.
  const __m128i e = kGroup == 0 ? _mm_add_epi32(e_before, word)
                                : _mm_sha1nexte_epu32(e_before, word);
  // Kept before the rounds overwrite it, since the next group gets its e from here.
  e_before = abcd;
  // Five groups make twenty rounds, so the division picks function and constant: group 7 gives 1,
  // the second set.
  abcd = _mm_sha1rnds4_epu32(abcd, e, kGroup / 5);
}

template <int... kGroups>
[[gnu::always_inline, gnu::target("sha,sse4.1")]] inline void ShaGroups(
    std::integer_sequence<int, kGroups...>, __m128i (&w)[4], __m128i& abcd,
    __m128i& e_before) {
  (ShaGroup<kGroups>(w, abcd, e_before), ...);
}

// Call only after HasShaInstructions has said yes; the target attribute lets it compile without
// making the processor able to run it.
[[gnu::target("sha,sse4.1")]] void Sha1CompressWithSha(
    const uint8_t* block, std::array<uint32_t, 5>& state) {
  // Reverses all 16 bytes, which both swaps each word's bytes and puts the first word in the high
  // lane.
  const __m128i reversed =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1B reverses the four lanes, so that state[0] sits highest; the same shuffle turns them back
  // at the end.
  const __m128i abcd_start = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
  const __m128i e_start = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  __m128i w[4];
  for (int k = 0; k < 4; ++k) {
    w[k] = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k)),
        reversed);
  }
  __m128i abcd = abcd_start;
  __m128i e_before = e_start;
  ShaGroups(std::make_integer_sequence<int, 20>(), w, abcd, e_before);
  abcd = _mm_shuffle_epi32(_mm_add_epi32(abcd, abcd_start), 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), abcd);
  // e_before is the state from before the last group, so its a, rotated by 30, is the final e. The
  // same instruction adds the starting e in the high lane.
  state[4] = static_cast<uint32_t>(
      _mm_extract_epi32(_mm_sha1nexte_epu32(e_before, e_start), 3));
}

// The byte shuffle needs SSSE3 and the lane extract SSE4.1, so the SHA bit alone is not enough.
// The first answer is taken before the second query overwrites c.
bool HasShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3_and_sse41 = (c >> 9 & 1) && (c >> 19 & 1);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3_and_sse41 && (b >> 29 & 1);
}

}  // namespace

void Sha1Compress(const uint8_t* block, std::array<uint32_t, 5>& state) {
  // Asked once, at the first call; later blocks only read the answer.
  static const bool with_sha = HasShaInstructions();
  if (with_sha) {
    Sha1CompressWithSha(block, state);
  } else {
    Sha1CompressPortable(block, state);
  }
}
#else
void Sha1Compress(const uint8_t* block, std::array<uint32_t, 5>& state) {
  Sha1CompressPortable(block, state);
}
#endif

namespace {

// Each byte's two hex digits, looked up whole.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int byte = 0; byte < 256; ++byte) {
    pairs[byte] = {kDigits[byte >> 4], kDigits[byte & 15]};
  }
  return pairs;
}();

// Writes exactly 36 characters and no ending zero, so `out` needs that much room.
void PutUuidText(const Uuid& uuid, char* out) {
  for (size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    std::memcpy(out, kHexPairs[uuid[i]].data(), 2);
    out += 2;
  }
}

// Replaces the top four bits of byte 6 with the version and the top two of byte 8 with the
// variant: 0xAB becomes 0x5B, 0xFF becomes 0xBF.
void MarkVersionFive(Uuid& uuid) {
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x50);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
}

}  // namespace

Sha1::Sha1() : state_(kSha1Start) {}

void Sha1::Block(const uint8_t* block) { Sha1Compress(block, state_); }

void Sha1::Add(std::string_view bytes) {
  total_ += bytes.size();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  // Earlier leftovers come first in the message, so they are topped up to a block before any new
  // bytes are hashed directly.
  if (pending_size_ > 0) {
    const size_t take = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < pending_.size()) return;
    Block(pending_.data());
    pending_size_ = 0;
  }
  for (; size >= 64; data += 64, size -= 64) Block(data);
  // Fewer than 64 bytes are left, so pending_ is never full between calls; Finish counts on that.
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha1Digest Sha1::Finish() {
  // Taken before the padding goes through Add, which raises total_ too. The padded state is not
  // reset, so one object gives one digest.
  const uint64_t bits = total_ * 8;
  // A 1 bit, zeros up to 8 bytes short of a block, the length in bits.
  std::array<char, 72> padding{};
  padding[0] = '\x80';
  // With 3 bytes pending, 53 of padding and 8 of length fill the block. With 60 there is no room
  // for the length, so 60 and 8 run on to the end of a second block. The longest case, 56 pending,
  // needs all 72 bytes.
  const size_t zeros_end = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  for (int k = 0; k < 8; ++k) {
    padding[zeros_end + k] = static_cast<char>(bits >> (56 - 8 * k));
  }
  Add(std::string_view(padding.data(), zeros_end + 8));
  Sha1Digest digest;
  for (int i = 0; i < 20; ++i) {
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

Sha1Digest Sha1Of(std::string_view bytes) {
  Sha1 sha1;
  sha1.Add(bytes);
  return sha1.Finish();
}

std::string HexOf(const Sha1Digest& digest) {
  std::string out;
  for (uint8_t byte : digest) AppendHex(byte, out);
  return out;
}

Uuid NameUuid(const Uuid& name_space, std::string_view name) {
  Sha1 sha1;
  sha1.Add(std::string_view(reinterpret_cast<const char*>(name_space.data()),
                            name_space.size()));
  sha1.Add(name);
  const Sha1Digest digest = sha1.Finish();
  Uuid uuid;
  // The UUID takes the first 16 of the digest's 20 bytes.
  std::copy_n(digest.begin(), uuid.size(), uuid.begin());
  MarkVersionFive(uuid);
  return uuid;
}

std::string UuidText(const Uuid& uuid) {
  std::string out(kUuidTextSize, '\0');
  PutUuidText(uuid, out.data());
  return out;
}

CardUids::CardUids() {
  std::memcpy(uid_.data(), kUidPrefix.data(), kUidPrefix.size());
}

uint32_t CardUids::NextRank(size_t hash) {
  if (2 * (seen_count_ + 1) > seen_.size()) {
    std::vector<Seen> old(std::max<size_t>(64, 2 * seen_.size()));
    old.swap(seen_);
    seen_count_ = 0;
    for (const Seen& seen : old) {
      // Placed anew, because the larger mask changes where a hash starts its search.
      if (seen.rank != 0) Find(seen.hash) = seen;
    }
  }
  Seen& seen = Find(hash);
  if (seen.rank == 0) ++seen_count_;
  seen.hash = hash;
  return ++seen.rank;
}

CardUids::Seen& CardUids::Find(size_t hash) {
  // The hash is spread again: a weak one would crowd its low bits.
  const size_t mask = seen_.size() - 1;
  // Starts from the product's upper half and steps to the next slot, wrapping at the end. Nothing
  // else stops the loop, so the hash or a free slot must be there.
  for (size_t at = (uint64_t{hash} * 0x9E3779B97F4A7C15u) >> 32 & mask;;
       at = (at + 1) & mask) {
    if (seen_[at].rank == 0 || seen_[at].hash == hash) return seen_[at];
  }
}

std::string_view CardUids::Next(std::string_view heading) {
  const uint32_t rank = NextRank(std::hash<std::string_view>{}(heading));
  // Ten digits hold the largest 32-bit rank, 4294967295.
  char digits[10];
  char* const digits_end = std::end(digits);
  char* digits_start = digits_end;
  // Fills from the back, last digit first: 12 writes 2, then 1 before it.
  for (uint32_t left = rank; left > 0 || digits_start == digits_end;
       left /= 10) {
    *--digits_start = static_cast<char>('0' + left % 10);
  }
  const size_t digit_count = static_cast<size_t>(digits_end - digits_start);
  const size_t name_size =
      kCardUidSpace.size() + heading.size() + 1 + digit_count;
  Uuid uuid;
  // The 0x80 byte and the 8 length bytes take 9 of the 64, leaving 55. With a rank of one digit, a
  // heading of up to 37 bytes fits: 16 + 37 + 1 + 1.
  if (name_size <= 55) {
    // Nearly every heading: the name and its padding in one block.
    std::array<uint8_t, 64> block{};
    uint8_t* at = block.data();
    std::memcpy(at, kCardUidSpace.data(), kCardUidSpace.size());
    at += kCardUidSpace.size();
    std::memcpy(at, heading.data(), heading.size());
    at += heading.size();
    *at++ = '\n';
    std::memcpy(at, digits_start, digit_count);
    at[digit_count] = 0x80;
    const uint64_t bits = uint64_t{name_size} * 8;
    for (int k = 0; k < 8; ++k) {
      block[56 + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
    }
    std::array<uint32_t, 5> state = kSha1Start;
    Sha1Compress(block.data(), state);
    for (size_t i = 0; i < uuid.size(); ++i) {
      uuid[i] = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    }
    // This path bypasses NameUuid, so it has to set the marks itself.
    MarkVersionFive(uuid);
  } else {
    std::string name(heading);
    name += '\n';
    name.append(digits_start, digit_count);
    uuid = NameUuid(kCardUidSpace, name);
  }
  PutUuidText(uuid, uid_.data() + kUidPrefix.size());
  return std::string_view(uid_.data(), uid_.size());
}

}  // namespace quillbox
