#include "platform/ss58.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

using Key = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

const char* const kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

Key vector_key() {
    Key key;
    EXPECT_TRUE(
        hex_decode("7d15e63915b4eb8abd79bf07b73939a119b4a611c90eddb931f871e25145c448", key));
    return key;
}

// Base58 of arbitrary bytes, written here by the schoolbook method so that the tests can build
// address bytes the encoder never makes (wrong lengths, reserved prefixes, bad first bytes).
std::string base58(const Bytes& bytes) {
    std::string text;
    Bytes number = bytes;
    std::size_t start = 0;
    while (start < number.size() && number[start] == 0) {
        text += '1';
        ++start;
    }
    std::string digits;
    while (start < number.size()) {
        unsigned remainder = 0;
        for (std::size_t i = start; i < number.size(); ++i) {
            const unsigned value = remainder * 256 + number[i];
            number[i] = static_cast<std::uint8_t>(value / 58);
            remainder = value % 58;
        }
        digits.insert(digits.begin(), kAlphabet[remainder]);
        while (start < number.size() && number[start] == 0) ++start;
    }
    return text + digits;
}

// Address bytes: the prefix bytes, `key_size` key bytes, and the SS58 checksum (or its
// complement when `good_checksum` is false).
Bytes address_bytes(const Bytes& prefix, std::size_t key_size, bool good_checksum = true) {
    Bytes bytes = prefix;
    for (std::size_t i = 0; i < key_size; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
    Bytes preimage = {'S', 'S', '5', '8', 'P', 'R', 'E'};
    preimage.insert(preimage.end(), bytes.begin(), bytes.end());
    std::uint8_t digest[64];
    crypto_generichash_blake2b(digest, sizeof digest, preimage.data(), preimage.size(), nullptr, 0);
    bytes.push_back(good_checksum ? digest[0] : static_cast<std::uint8_t>(~digest[0]));
    bytes.push_back(good_checksum ? digest[1] : static_cast<std::uint8_t>(~digest[1]));
    return bytes;
}

struct ValidVector {
    std::uint16_t prefix;
    const char* text;
};

const ValidVector kValid[] = {
    {1728, "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREg"},
    {42, "5EtiM9c2wCRoi1pZGTruhBTrDnJNdbp6atX6khkBm8E1B9Lg"},
    {0, "13q1VUs6nyhH9Yq5E6uuqLJ15QJ2KuNEfPFauzjYKDFXMSMY"},
    {64, "cEYQDFZSBoTWmoi1abqaMCcthEnxAMGswpavYt7snwEwo6aJz"},
    {1729, "rSvY4rEmF7DTrCgQFkbpayp9WwiRboTAGHhyKwDMNPueSHtwL"},
};
// The two-byte form of 42 (0x4A 0x80); the encoder writes 42 in its one-byte form.
const char* const kTwoByte42 = "Zp3yTJh6Wfp5Pu4QRLCvuXpSPFbc95EK6EEugdkMs1HjEqYRX";

TEST(Ss58, DecodesAndEncodesVectors) {
    for (const auto& v : kValid) {
        const auto decoded = decode_address(v.text);
        ASSERT_TRUE(std::holds_alternative<DecodedAddress>(decoded)) << v.text;
        EXPECT_EQ(std::get<DecodedAddress>(decoded).key, vector_key()) << v.text;
        EXPECT_EQ(std::get<DecodedAddress>(decoded).prefix, v.prefix) << v.text;
        EXPECT_EQ(encode_address(vector_key(), v.prefix), v.text);
    }
    const auto decoded = decode_address(kTwoByte42);
    ASSERT_TRUE(std::holds_alternative<DecodedAddress>(decoded));
    EXPECT_EQ(std::get<DecodedAddress>(decoded).key, vector_key());
    EXPECT_EQ(std::get<DecodedAddress>(decoded).prefix, 42);
}

TEST(Ss58, EncodeUsesLow14BitsOfPrefix) {
    EXPECT_EQ(encode_address(vector_key(), 1728 | 0x4000), kValid[0].text);
    EXPECT_EQ(encode_address(vector_key(), 1728 | 0xC000), kValid[0].text);
}

TEST(Ss58, ErrorTexts) {
    EXPECT_EQ(address_error_text(AddressError::NotBase58), "Base 58 requirement is violated");
    EXPECT_EQ(address_error_text(AddressError::WrongLength), "Length is bad");
    EXPECT_EQ(address_error_text(AddressError::PrefixByteOutOfRange), "Invalid SS58 prefix byte.");
    EXPECT_EQ(address_error_text(AddressError::ReservedPrefix),
              "Disallowed SS58 Address Format for this datatype.");
    EXPECT_EQ(address_error_text(AddressError::ChecksumMismatch), "Invalid checksum");
}

struct RefusedCase {
    const char* name;
    std::string text;
    AddressError error;
};

TEST(Ss58, RefusesEachKindInCheckOrder) {
    const std::string good = kValid[0].text;
    const RefusedCase cases[] = {
        // Vectors from other implementations.
        {"prefix 46 with a bad checksum", "5e3MP7meUMviLFSQtbP1CnXYoisYrLLBLejdDSKPcYbxJCSs",
         AddressError::ReservedPrefix},
        {"first byte 0x80", "5JmNiwHzErwP5ppoSDRBXjkg7uaSFo41qWwequCu42W4Gut7hj1",
         AddressError::PrefixByteOutOfRange},
        {"33-byte key", "KiKFVvydYDSVA2cuRFZHaMBWFQwgUYeseaPrPtqcVktPkmAiS",
         AddressError::WrongLength},
        {"altered checksum", "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREf",
         AddressError::ChecksumMismatch},
        // Not Base58: checked before anything else.
        {"zero digit", "0", AddressError::NotBase58},
        {"upper-case O", good.substr(0, 10) + "O" + good.substr(11), AddressError::NotBase58},
        {"upper-case I", good.substr(0, 10) + "I" + good.substr(11), AddressError::NotBase58},
        {"lower-case l", good.substr(0, 10) + "l" + good.substr(11), AddressError::NotBase58},
        {"space inside", good.substr(0, 10) + " " + good.substr(10), AddressError::NotBase58},
        {"leading space", " " + good, AddressError::NotBase58},
        {"non-ASCII", good + "\xC3\xA9", AddressError::NotBase58},
        {"NUL byte", good + std::string(1, '\0'), AddressError::NotBase58},
        // Too short to hold a prefix.
        {"empty", "", AddressError::WrongLength},
        {"one zero byte", "1", AddressError::WrongLength},
        {"two zero bytes", "11", AddressError::WrongLength},
        // The first byte decides, whatever the length.
        {"0x80 and one byte", base58({0x80, 0x00}), AddressError::PrefixByteOutOfRange},
        {"0xFF with 40 bytes", base58(Bytes(40, 0xFF)), AddressError::PrefixByteOutOfRange},
        // Reserved prefixes in both forms, checksum good or bad; before the checksum test.
        {"46 one-byte", base58(address_bytes({46}, 32)), AddressError::ReservedPrefix},
        {"47 one-byte bad sum", base58(address_bytes({47}, 32, false)),
         AddressError::ReservedPrefix},
        {"46 two-byte", base58(address_bytes({0x4B, 0x80}, 32)), AddressError::ReservedPrefix},
        {"47 two-byte bad sum", base58(address_bytes({0x4B, 0xC0}, 32, false)),
         AddressError::ReservedPrefix},
        // A reserved prefix at the wrong length is a length error.
        {"46 with 31-byte key", base58(address_bytes({46}, 31)), AddressError::WrongLength},
        {"42 with 20-byte key", base58(address_bytes({42}, 20)), AddressError::WrongLength},
        {"two-byte with 31-byte key", base58(address_bytes({0x70, 0x06}, 31)),
         AddressError::WrongLength},
        {"bad sum two-byte", base58(address_bytes({0x70, 0x06}, 32, false)),
         AddressError::ChecksumMismatch},
    };
    for (const auto& c : cases) {
        const auto decoded = decode_address(c.text);
        ASSERT_TRUE(std::holds_alternative<AddressError>(decoded)) << c.name;
        EXPECT_EQ(std::get<AddressError>(decoded), c.error) << c.name;
    }
}

TEST(Ss58, BoundaryLengths) {
    struct Case {
        Bytes prefix;
        std::size_t key_size;
        bool accepted;
    };
    const Case cases[] = {
        {{42}, 31, false},         {{42}, 32, true},         {{42}, 33, false},
        {{0x70, 0x06}, 31, false}, {{0x70, 0x06}, 32, true}, {{0x70, 0x06}, 33, false},
    };
    for (const auto& c : cases) {
        const Bytes bytes = address_bytes(c.prefix, c.key_size);
        const auto decoded = decode_address(base58(bytes));
        if (c.accepted) {
            EXPECT_TRUE(std::holds_alternative<DecodedAddress>(decoded)) << bytes.size();
        } else {
            ASSERT_TRUE(std::holds_alternative<AddressError>(decoded)) << bytes.size();
            EXPECT_EQ(std::get<AddressError>(decoded), AddressError::WrongLength) << bytes.size();
        }
    }
}

TEST(Ss58, OneChangedCharacterIsRefused) {
    std::vector<std::string> texts = {kTwoByte42};
    for (const auto& v : kValid) texts.emplace_back(v.text);
    const std::string alphabet = kAlphabet;
    for (const auto& text : texts) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::string changed = text;
            changed[i] = alphabet[(alphabet.find(text[i]) + 1) % alphabet.size()];
            EXPECT_TRUE(std::holds_alternative<AddressError>(decode_address(changed)))
                << text << " at " << i;
        }
    }
}

TEST(Ss58, RoundTripsOverPrefixes) {
    Key key = vector_key();
    for (unsigned prefix = 0; prefix < 16384; prefix += 37) {
        if (prefix == 46 || prefix == 47) continue;
        key[prefix % 32] ^= static_cast<std::uint8_t>(prefix);
        const std::string text = encode_address(key, static_cast<std::uint16_t>(prefix));
        const auto decoded = decode_address(text);
        ASSERT_TRUE(std::holds_alternative<DecodedAddress>(decoded)) << prefix;
        EXPECT_EQ(std::get<DecodedAddress>(decoded).key, key) << prefix;
        EXPECT_EQ(std::get<DecodedAddress>(decoded).prefix, prefix);
    }
    // Every key under 1728 is 49 characters beginning "rL", zero bytes included.
    for (std::uint8_t fill : {0x00, 0xFF}) {
        Key same;
        same.fill(fill);
        const std::string text = encode_address(same, 1728);
        EXPECT_EQ(text.size(), 49u);
        EXPECT_EQ(text.substr(0, 2), "rL");
        EXPECT_TRUE(std::holds_alternative<DecodedAddress>(decode_address(text)));
    }
    // Prefix 0 with a zero key: the leading zero bytes become "1"s.
    const auto decoded = decode_address(encode_address(Key{}, 0));
    ASSERT_TRUE(std::holds_alternative<DecodedAddress>(decoded));
    EXPECT_EQ(std::get<DecodedAddress>(decoded).key, Key{});
}

TEST(Ss58, DefaultFormatStartsGenericAndIsSet) {
    EXPECT_EQ(default_address_format(), 42);
    set_default_address_format(1728);
    EXPECT_EQ(default_address_format(), 1728);
    set_default_address_format(42);
}

}  // namespace
