// BIP-39 mnemonic phrases: the English word list, the checksum, the entropy a phrase spells, and
// the 32-byte seed made from that entropy with PBKDF2-HMAC-SHA512.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bip39 {

// The list as embedded at build time: 2048 words, each followed by "\n".
extern const std::string_view english_word_list_text;

inline constexpr std::size_t kWordCount = 2048;

// The words of the list in its order (which is byte order).
std::span<const std::string_view, kWordCount> english_words();

// The word's place in the list; nullopt when it is not spelled exactly as there.
std::optional<std::uint16_t> word_index(std::string_view word);

// The entropy of an accepted phrase: 16, 20, 24, 28 or 32 bytes. Wiped on destruction.
class Entropy {
  public:
    Entropy() = default;
    ~Entropy();
    Entropy(const Entropy&) = delete;
    Entropy& operator=(const Entropy&) = delete;

    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }

  private:
    friend bool entropy_from_phrase(std::string_view phrase, Entropy& out);
    std::array<std::uint8_t, 32> bytes_{};
    std::size_t size_ = 0;
};

// Reads a phrase: words separated by one or more spaces (spaces at either end do not count),
// 12, 15, 18, 21 or 24 of them, from the list, with a valid checksum. False otherwise.
bool entropy_from_phrase(std::string_view phrase, Entropy& out);

// PBKDF2 (RFC 8018) with HMAC-SHA512; fills all of `out`. `iterations` is at least 1.
void pbkdf2_hmac_sha512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out);

using Seed = std::array<std::uint8_t, 32>;

// The seed of a phrase: the first 32 bytes of PBKDF2-HMAC-SHA512 over the phrase's entropy (not
// its words), salted with "mnemonic" and the password, 2048 iterations. False when the phrase is
// not accepted; `seed` is then untouched.
bool seed_from_phrase(std::string_view phrase, std::string_view password, Seed& seed);

}  // namespace bip39
