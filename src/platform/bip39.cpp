/*
 * Turns a BIP-39 phrase into a seed. The embedded word list is split once into a static array,
 * which word_index binary-searches; entropy_from_phrase packs 11 bits per word and checks the
 * SHA-256 checksum; seed_from_phrase feeds the accepted entropy and the salted password to
 * pbkdf2_hmac_sha512. Buffers holding secret bytes are wiped with sodium_memzero before they go
 * out of scope.
 */
#include "platform/bip39.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace bip39 {

namespace {

constexpr std::size_t kBitsPerWord = 11;
constexpr std::size_t kMaxWords = 24;
constexpr std::uint32_t kSeedIterations = 2048;
constexpr std::string_view kSaltPrefix = "mnemonic";

// Cuts at each newline; a last word without a trailing newline is still taken, and any entries
// past the end of the text stay empty views.
std::array<std::string_view, kWordCount> split_word_list() {
    std::array<std::string_view, kWordCount> words{};
    std::string_view rest = english_word_list_text;
    for (std::size_t i = 0; i < kWordCount && !rest.empty(); ++i) {
        const std::size_t end = rest.find('\n');
        words[i] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return words;
}

// Accepts 12, 15, 18, 21 or 24: each three words carry 33 bits, which are 32 bits of entropy plus
// one checksum bit.
bool is_accepted_word_count(std::size_t count) {
    return count >= 12 && count <= kMaxWords && count % 3 == 0;
}

}  // namespace

std::span<const std::string_view, kWordCount> english_words() {
    static const std::array<std::string_view, kWordCount> words = split_word_list();
    return words;
}

std::optional<std::uint16_t> word_index(std::string_view word) {
    const auto words = english_words();
    // The binary search relies on the list being in byte order; lower_bound finds the first word
    // not below `word`, which is a match only when it is equal.
    const auto found = std::lower_bound(words.begin(), words.end(), word);
    if (found == words.end() || *found != word) return std::nullopt;
    return static_cast<std::uint16_t>(found - words.begin());
}

Entropy::~Entropy() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

bool entropy_from_phrase(std::string_view phrase, Entropy& out) {
    // Every word adds 11 bits: the entropy first, then a checksum of one bit per 32 of entropy,
    // so 24 words fill 33 bytes.
    std::array<std::uint8_t, 33> bits{};
    std::size_t count = 0;
    bool accepted = true;
    std::size_t pos = 0;
    for (;;) {
        pos = phrase.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos) break;
        std::size_t end = phrase.find(' ', pos);
        if (end == std::string_view::npos) end = phrase.size();
        const auto index = word_index(phrase.substr(pos, end - pos));
        pos = end;
        // An unknown word, or a 25th word, ends the read. Testing count before writing keeps every
        // bit inside the 33 bytes (24 × 11 = 264 bits).
        if (!index || count == kMaxWords) {
            accepted = false;
            break;
        }
        for (std::size_t bit = 0; bit < kBitsPerWord; ++bit) {
            // Bits go in most significant first, so word k fills stream bits 11k to 11k+10. For
            // example, index 1 as the first word sets only bit 10, which is 0x20 of bits[1].
            if ((*index >> (kBitsPerWord - 1 - bit)) & 1) {
                const std::size_t at = count * kBitsPerWord + bit;
                bits[at / 8] = static_cast<std::uint8_t>(bits[at / 8] | (0x80 >> (at % 8)));
            }
        }
        ++count;
    }
    accepted = accepted && is_accepted_word_count(count);

    if (accepted) {
        // For 12 words this gives 16 entropy bytes and 4 checksum bits; for 24 words, 32 bytes and
        // 8 bits.
        const std::size_t entropy_size = count * 4 / 3;
        const std::size_t checksum_bits = count / 3;
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), bits.data(), entropy_size);
        // Only the top checksum_bits of the byte after the entropy are compared with the digest's
        // first byte; with 24 words the shift is 0 and the whole byte is compared.
        const unsigned shift = static_cast<unsigned>(8 - checksum_bits);
        accepted = (bits[entropy_size] >> shift) == (digest[0] >> shift);
        if (accepted) {
            std::copy_n(bits.begin(), entropy_size, out.bytes_.begin());
            out.size_ = entropy_size;
        }
        sodium_memzero(digest.data(), digest.size());
    }
    sodium_memzero(bits.data(), bits.size());
    return accepted;
}

void pbkdf2_hmac_sha512(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                        std::uint32_t iterations, std::span<std::uint8_t> out) {
    // The keyed state is made once and copied for every HMAC: keying costs two compressions.
    crypto_auth_hmacsha512_state keyed;
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&keyed, password.data(), password.size());
    std::array<std::uint8_t, crypto_auth_hmacsha512_BYTES> u{};
    std::array<std::uint8_t, crypto_auth_hmacsha512_BYTES> t{};

    std::uint32_t block = 1;
    // Block i is U1 xor U2 xor … xor Uc, where U1 = HMAC(salt ‖ big-endian i) and each later U is
    // the HMAC of the one before. The last block is cut to the room left in `out`.
    for (std::size_t offset = 0; offset < out.size(); offset += t.size(), ++block) {
        const std::array<std::uint8_t, 4> block_number = {
            static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
            static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
        state = keyed;
        crypto_auth_hmacsha512_update(&state, salt.data(), salt.size());
        crypto_auth_hmacsha512_update(&state, block_number.data(), block_number.size());
        crypto_auth_hmacsha512_final(&state, u.data());
        t = u;
        // With iterations of 1 this loop does not run, and the block is U1 alone.
        for (std::uint32_t i = 1; i < iterations; ++i) {
            state = keyed;
            crypto_auth_hmacsha512_update(&state, u.data(), u.size());
            crypto_auth_hmacsha512_final(&state, u.data());
            for (std::size_t k = 0; k < t.size(); ++k) t[k] ^= u[k];
        }
        std::copy_n(t.begin(), std::min(t.size(), out.size() - offset), out.begin() + offset);
    }

    sodium_memzero(&keyed, sizeof keyed);
    sodium_memzero(&state, sizeof state);
    sodium_memzero(u.data(), u.size());
    sodium_memzero(t.data(), t.size());
}

bool seed_from_phrase(std::string_view phrase, std::string_view password, Seed& seed) {
    Entropy entropy;
    if (!entropy_from_phrase(phrase, entropy)) return false;

    // The salt holds the password, so it is wiped like the rest.
    std::vector<std::uint8_t> salt(kSaltPrefix.size() + password.size());
    std::copy(kSaltPrefix.begin(), kSaltPrefix.end(), salt.begin());
    std::copy(password.begin(), password.end(), salt.begin() + kSaltPrefix.size());

    std::array<std::uint8_t, 64> derived{};
    pbkdf2_hmac_sha512(entropy.bytes(), salt, kSeedIterations, derived);
    // Only the first 32 of the 64 derived bytes are kept as the seed.
    std::copy_n(derived.begin(), seed.size(), seed.begin());

    sodium_memzero(derived.data(), derived.size());
    sodium_memzero(salt.data(), salt.size());
    return true;
}

}  // namespace bip39
