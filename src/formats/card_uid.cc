// SHA-1, name-based UUIDs and card UIDs.
#include "formats/card_uid.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace quillbox {
namespace {

uint32_t Rotated(uint32_t x, int by) { return (x << by) | (x >> (32 - by)); }

void AppendHex(uint8_t byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

}  // namespace

Sha1::Sha1()
    : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha1::Block(const uint8_t* block) {
  std::array<uint32_t, 80> w;
  for (int t = 0; t < 16; ++t) {
    w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
           uint32_t{block[4 * t + 2]} << 8 | uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) {
    w[t] = Rotated(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3],
           e = state_[4];
  // Four loops of twenty rounds, each with its own function: no branch in
  // the rounds.
  const auto round = [&](uint32_t f, uint32_t k, uint32_t word) {
    const uint32_t next = Rotated(a, 5) + f + e + k + word;
    e = d;
    d = c;
    c = Rotated(b, 30);
    b = a;
    a = next;
  };
  for (int t = 0; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999u, w[t]);
  for (int t = 20; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
  for (int t = 40; t < 60; ++t) {
    round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
  }
  for (int t = 60; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6u, w[t]);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::Add(std::string_view bytes) {
  total_ += bytes.size();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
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
  std::memcpy(pending_.data(), data, size);
  pending_size_ = size;
}

Sha1Digest Sha1::Finish() {
  const uint64_t bits = total_ * 8;
  // A 1 bit, zeros up to 8 bytes short of a block, the length in bits.
  std::array<char, 72> padding{};
  padding[0] = '\x80';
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
  std::copy_n(digest.begin(), uuid.size(), uuid.begin());
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x50);
  uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::string UuidText(const Uuid& uuid) {
  std::string out;
  for (size_t i = 0; i < uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    AppendHex(uuid[i], out);
  }
  return out;
}

std::string CardUids::Next(std::string_view heading) {
  const uint32_t rank = ++seen_[std::hash<std::string_view>{}(heading)];
  std::string name(heading);
  name += '\n';
  name += std::to_string(rank);
  return "quillbox-" + UuidText(NameUuid(kCardUidSpace, name));
}

}  // namespace quillbox
