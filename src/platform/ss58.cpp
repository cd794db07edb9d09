/*
 * Turns 32-byte keys into SS58 address text and back. decode_address Base58-decodes the text,
 * reads a one- or two-byte network prefix from the front, and then checks the total length, the
 * two refused prefixes and a two-byte checksum. encode_address packs the prefix, the key and the
 * checksum and Base58-encodes them. The checksum is the start of an unkeyed BLAKE2b-512 digest of
 * "SS58PRE" followed by the prefix bytes and the key. A process-wide default prefix, 42 at start,
 * is only stored and returned here.
 */
#include "platform/ss58.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::string_view kChecksumPreimage = "SS58PRE";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kChecksumSize = 2;

std::uint16_t g_default_prefix = 42;

// The index of c in kAlphabet is its digit value, so '1' is 0 and 'z' is 57. Anything else gives
// -1, including '0', 'O', 'I' and 'l'.
int digit_value(char c) {
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Base58 text to bytes; false on a character outside the alphabet. Each leading "1" is a zero
// byte; the rest is one big-endian number. Digits go in five at a time (58^5 < 2^30) into
// 32-bit limbs, so that a long text stays cheap to refuse.
bool base58_decode(std::string_view text, std::vector<std::uint8_t>& out) {
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '1') ++zeros;

    std::vector<std::uint32_t> limbs;  // least significant first
    std::uint64_t chunk = 0;
    std::uint64_t scale = 1;
    // Folds the pending digits into the number as limbs * scale + chunk. Each limb is below 2^32
    // and scale is at most 58^5, which is below 2^30, so limb * scale + carry stays below 2^64.
    const auto absorb = [&] {
        std::uint64_t carry = chunk;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t t = limb * scale + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry));
            carry >>= 32;
        }
        chunk = 0;
        scale = 1;
    };
    for (std::size_t i = zeros; i < text.size(); ++i) {
        const int value = digit_value(text[i]);
        if (value < 0) return false;
        chunk = chunk * 58 + static_cast<std::uint64_t>(value);
        scale *= 58;
        if (scale == 58ULL * 58 * 58 * 58 * 58) absorb();
    }
    // Flushes the last one to four digits with their own scale. For "21" the chunk is 58 and the
    // scale 3364 at this point, so limbs becomes {58}.
    if (scale != 1) absorb();

    // The zero bytes from leading '1's come first, and the number's own leading zero bytes are
    // skipped. So "21" decodes to the single byte 58 and "1" to one zero byte. Empty text gives no
    // bytes and returns true.
    out.assign(zeros, 0);
    bool leading = true;
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto b = static_cast<std::uint8_t>(*limb >> shift);
            if (leading && b == 0) continue;
            leading = false;
            out.push_back(b);
        }
    }
    return true;
}

std::string base58_encode(const std::uint8_t* bytes, std::size_t size) {
    std::size_t zeros = 0;
    while (zeros < size && bytes[zeros] == 0) ++zeros;

    // Base58 digits, least significant first; the input is short (at most 36 bytes).
    std::vector<std::uint8_t> digits;
    digits.reserve(size * 138 / 100 + 1);
    // For each byte in turn, multiplies the little-endian digit number by 256 and adds the byte;
    // the carry stays below about 15000.
    for (std::size_t i = zeros; i < size; ++i) {
        unsigned carry = bytes[i];
        for (std::uint8_t& digit : digits) {
            carry += static_cast<unsigned>(digit) << 8;
            digit = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry != 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }

    // Each leading zero byte becomes one '1', mirroring base58_decode. An empty input gives empty
    // text.
    std::string text(zeros, '1');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) text += kAlphabet[*digit];
    return text;
}

// Returns the first two bytes of the 64-byte digest of "SS58PRE" followed by the given bytes.
std::array<std::uint8_t, kChecksumSize> checksum(const std::uint8_t* bytes, std::size_t size) {
    crypto_generichash_blake2b_state state;
    std::array<std::uint8_t, 64> digest;
    crypto_generichash_blake2b_init(&state, nullptr, 0, digest.size());
    crypto_generichash_blake2b_update(
        &state, reinterpret_cast<const unsigned char*>(kChecksumPreimage.data()),
        kChecksumPreimage.size());
    crypto_generichash_blake2b_update(&state, bytes, size);
    crypto_generichash_blake2b_final(&state, digest.data(), digest.size());
    return {digest[0], digest[1]};
}

}  // namespace

std::string_view address_error_text(AddressError error) {
    switch (error) {
        case AddressError::NotBase58:
            return "Base 58 requirement is violated";
        case AddressError::WrongLength:
            return "Length is bad";
        case AddressError::PrefixByteOutOfRange:
            return "Invalid SS58 prefix byte.";
        case AddressError::ReservedPrefix:
            return "Disallowed SS58 Address Format for this datatype.";
        case AddressError::ChecksumMismatch:
            return "Invalid checksum";
    }
    return "";
}

std::variant<DecodedAddress, AddressError> decode_address(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    if (!base58_decode(text, bytes)) return AddressError::NotBase58;
    // At least two bytes are required, so that the two-byte prefix branch can read bytes[1].
    if (bytes.size() < 2) return AddressError::WrongLength;

    std::size_t prefix_size;
    std::uint16_t prefix;
    if (bytes[0] < 64) {
        prefix_size = 1;
        prefix = bytes[0];
    } else if (bytes[0] < 128) {
        prefix_size = 2;
        // Bytes 64 to 127 start a 14-bit prefix. The low eight bits are byte 0's low six bits and
        // byte 1's top two; the high six bits are byte 1's low six. For example, bytes 75 and 1
        // give low 44 and high 1, so the prefix is 300.
        const auto low = static_cast<std::uint8_t>((bytes[0] << 2) | (bytes[1] >> 6));
        const auto high = static_cast<std::uint8_t>(bytes[1] & 0x3F);
        prefix = static_cast<std::uint16_t>(low | (high << 8));
    } else {
        return AddressError::PrefixByteOutOfRange;
    }
    if (bytes.size() != prefix_size + kKeySize + kChecksumSize) return AddressError::WrongLength;
    if (prefix == 46 || prefix == 47) return AddressError::ReservedPrefix;

    const std::size_t body = prefix_size + kKeySize;
    const auto expected = checksum(bytes.data(), body);
    if (!std::equal(expected.begin(), expected.end(), bytes.begin() + body)) {
        return AddressError::ChecksumMismatch;
    }

    DecodedAddress decoded{};
    std::copy_n(bytes.begin() + prefix_size, kKeySize, decoded.key.begin());
    decoded.prefix = prefix;
    return decoded;
}

std::string encode_address(const std::array<std::uint8_t, 32>& key, std::uint16_t prefix) {
    // Prefixes from 16384 on lose their high bits, so 16384 encodes like 0.
    const unsigned p = prefix & 0x3FFFu;
    std::array<std::uint8_t, 2 + kKeySize + kChecksumSize> bytes{};
    std::size_t size = 0;
    if (p < 64) {
        bytes[size++] = static_cast<std::uint8_t>(p);
    } else {
        // This is the inverse of decode_address's split: the first byte is 64 plus bits 2 to 7 of
        // p, and the second byte holds bits 0 and 1 at its top and bits 8 to 13 below them. For
        // example, prefix 64 gives bytes 80 and 0.
        bytes[size++] = static_cast<std::uint8_t>(64 + ((p / 4) % 64));
        bytes[size++] = static_cast<std::uint8_t>((p % 4) * 64 + p / 256);
    }
    std::copy(key.begin(), key.end(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    size += kKeySize;
    const auto sum = checksum(bytes.data(), size);
    bytes[size++] = sum[0];
    bytes[size++] = sum[1];
    return base58_encode(bytes.data(), size);
}

// The prefix is stored as given, with no range check.
void set_default_address_format(std::uint16_t prefix) {
    g_default_prefix = prefix;
}

std::uint16_t default_address_format() {
    return g_default_prefix;
}
