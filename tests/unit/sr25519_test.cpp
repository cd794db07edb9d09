/*
 * Tests the sr25519 layer: key pairs from 32-byte seeds, hard and soft derivation with chain
 * codes, signing, verification and key generation. Known seed and public key pairs and a published
 * signature anchor the results. The *_with_fresh_bytes entry points fix the random input, so
 * derivation and signing can be repeated and compared. The same bind_message bytes are signed and
 * verified throughout.
 */
#include "platform/sr25519.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view digits) {
    std::array<std::uint8_t, N> out{};
    // A failed decode is recorded as a test failure, and the zero-filled array is still returned.
    EXPECT_TRUE(hex_decode(digits, out));
    return out;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    return hex_encode(bytes);
}

// The chain code of a short name: its compact length prefix and bytes, zero-padded.
sr25519::ChainCode chain_code(std::string_view name) {
    // A length below 64 fits in one compact byte as size << 2, so "node" gives 16, or 0x10. The
    // name's bytes follow from index 1 and the rest stays zero, as chain_code_for gives for short
    // text names.
    sr25519::ChainCode code{};
    code[0] = static_cast<std::uint8_t>(name.size() << 2);
    std::copy(name.begin(), name.end(), code.begin() + 1);
    return code;
}

const char* const kSeed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* const kPhraseSeed = "6fa2796b0071cac425d8a7851038318c2c37dcebfe4bae73197ce93e75909bd2";

// The tag's 16 bytes are followed by the values 1 through 32, making 48 bytes in all.
std::vector<std::uint8_t> bind_message() {
    const std::string tag = "ovw-gusg-lsws-o7";
    std::vector<std::uint8_t> message(tag.begin(), tag.end());
    for (std::uint8_t i = 1; i <= 32; ++i) message.push_back(i);
    return message;
}

// The public key that kSeed yields, which the published signature verifies under.
const char* const kVectorPublicKey =
    "44a996beb1eef7bdcab976ab6d2ca26104834164ecf28fb375600576fcc6eb0f";
const char* const kVectorSignature =
    "d27869f8cbb3fd837788c83d057fc3cdce140e64015ecb85826f0952ca7f8819"
    "2eb91d0739e6b6544abb12c50fc377f955e5303a7053ab6adaf68fcd82d1f782";

TEST(KeyPair, FromSeedVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {kSeed, kVectorPublicKey},
        {kPhraseSeed, "625e25364c7b68e0a83065ccb40afed43f8fe933e669b24f3d69a57eddb3b715"},
        {"773b49fdb9d8f465d4f2fc2772e907746eccdaf8fe8fe2640710fe64b10220ee",
         "3a45873c717b2c6caf905f17d99219483c7ebfdbe3874e753363b0fe5b1da762"},
    };
    for (const auto& [seed, public_key] : cases) {
        const auto pair = sr25519::KeyPair::from_seed(from_hex<32>(seed));
        EXPECT_EQ(hex(pair.public_key()), public_key);
    }
}

TEST(KeyPair, DerivationVectors) {
    const auto pair = sr25519::KeyPair::from_seed(from_hex<32>(kSeed));
    // These keys match the secret_uri corpus rows for "//node" and "/soft" on the same seeds.
    EXPECT_EQ(hex(pair.derive_hard(chain_code("node")).public_key()),
              "90cbb39f1628b673b144fe2db31da34b77b8cde4a9ee40dea172600c786bfb20");

    const auto phrase_pair = sr25519::KeyPair::from_seed(from_hex<32>(kPhraseSeed));
    EXPECT_EQ(hex(phrase_pair.derive_hard(chain_code("node")).public_key()),
              "14de485f50c1bacb149e996c5df00868c0f3c2b131d0ba36904c0ccdf8798c48");
    EXPECT_EQ(hex(phrase_pair.derive_soft(chain_code("soft")).public_key()),
              "6860418651801d8d685088e87c731414c5326bec3730d3c0c49a74aaeb66d57a");
}

TEST(KeyPair, DerivedPairsSign) {
    const auto parent = sr25519::KeyPair::from_seed(from_hex<32>(kPhraseSeed));
    const std::vector<std::uint8_t> message = bind_message();
    // Each child, including a soft step followed by a hard one, differs from its parent and signs
    // messages that verify under its own key.
    for (const auto& child :
         {parent.derive_hard(chain_code("node")), parent.derive_soft(chain_code("soft")),
          parent.derive_soft(chain_code("soft")).derive_hard(chain_code("x"))}) {
        EXPECT_NE(child.public_key(), parent.public_key());
        EXPECT_TRUE(
            sr25519::verify(child.public_key(), message, sr25519::sign_message(child, message)));
    }
}

// A soft child's public key follows from the parent's public key and the chain code; only its
// nonce takes the fresh bytes.
TEST(KeyPair, SoftDerivationPublicKeyIgnoresFreshBytes) {
    const auto parent = sr25519::KeyPair::from_seed(from_hex<32>(kPhraseSeed));
    std::array<std::uint8_t, 32> fresh{};
    // The fresh bytes are all zero here and 0x55 for the second call; only the nonce may change.
    const auto first = sr25519::derive_soft_with_fresh_bytes(parent, chain_code("soft"), fresh);
    fresh.fill(0x55);
    const auto second = sr25519::derive_soft_with_fresh_bytes(parent, chain_code("soft"), fresh);
    EXPECT_EQ(first.public_key(), second.public_key());

    // Different nonces: the same fresh bytes for signing still give different signatures.
    const std::vector<std::uint8_t> message = bind_message();
    const std::array<std::uint8_t, 32> signing_fresh{};
    // With the signing input fixed, different signatures can only come from the two different
    // derived nonces.
    EXPECT_NE(sr25519::sign_message_with_fresh_bytes(first, message, signing_fresh),
              sr25519::sign_message_with_fresh_bytes(second, message, signing_fresh));
}

// Both move construction and move assignment keep the key usable for signing.
TEST(KeyPair, MoveKeepsTheKey) {
    auto pair = sr25519::KeyPair::from_seed(from_hex<32>(kSeed));
    sr25519::KeyPair moved = std::move(pair);
    EXPECT_EQ(hex(moved.public_key()), kVectorPublicKey);
    const std::vector<std::uint8_t> message = bind_message();
    EXPECT_TRUE(
        sr25519::verify(moved.public_key(), message, sr25519::sign_message(moved, message)));

    auto other = sr25519::KeyPair::from_seed(from_hex<32>(kPhraseSeed));
    other = std::move(moved);
    EXPECT_EQ(hex(other.public_key()), kVectorPublicKey);
    EXPECT_TRUE(
        sr25519::verify(other.public_key(), message, sr25519::sign_message(other, message)));
}

// The published signature must verify. Then any flip of bit 0 or bit 7 in a signature byte, any
// changed key byte, any changed message byte or one extra byte must be refused.
TEST(Verify, PublishedSignature) {
    const auto public_key = from_hex<32>(kVectorPublicKey);
    const auto signature = from_hex<64>(kVectorSignature);
    std::vector<std::uint8_t> message = bind_message();
    ASSERT_TRUE(sr25519::verify(public_key, message, signature));

    for (std::size_t i = 0; i < signature.size(); ++i) {
        for (const std::uint8_t change : {0x01, 0x80}) {
            auto changed = signature;
            changed[i] ^= change;
            EXPECT_FALSE(sr25519::verify(public_key, message, changed))
                << "signature byte " << i << " ^ " << int{change};
        }
    }
    for (std::size_t i = 0; i < public_key.size(); ++i) {
        auto changed = public_key;
        changed[i] ^= 0x01;
        EXPECT_FALSE(sr25519::verify(changed, message, signature)) << "key byte " << i;
    }
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] ^= 0x01;
        EXPECT_FALSE(sr25519::verify(public_key, message, signature)) << "message byte " << i;
        message[i] ^= 0x01;
    }
    message.push_back(0);
    EXPECT_FALSE(sr25519::verify(public_key, message, signature)) << "longer message";
}

// s + l passes the curve equation like s; only the canonical form may be accepted.
TEST(Verify, RefusesUnreducedScalar) {
    const auto public_key = from_hex<32>(kVectorPublicKey);
    auto signature = from_hex<64>(kVectorSignature);
    const auto order =
        from_hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    // The marker bit is cleared so that the top byte holds only the scalar before the order is
    // added.
    signature[63] &= 0x7f;
    unsigned carry = 0;
    // The order is added least significant byte first with a carry, over the 32 little-endian
    // scalar bytes.
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = signature[32 + i] + order[i] + carry;
        signature[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    // The sum must still fit in 32 bytes with its top bit clear, so the marker can be set again
    // without touching the scalar.
    ASSERT_EQ(carry, 0u);
    ASSERT_EQ(signature[63] & 0x80, 0);
    signature[63] |= 0x80;
    EXPECT_FALSE(sr25519::verify(public_key, bind_message(), signature));
}

TEST(Verify, RefusesInvalidPoints) {
    const auto public_key = from_hex<32>(kVectorPublicKey);
    const auto signature = from_hex<64>(kVectorSignature);
    const std::vector<std::uint8_t> message = bind_message();
    // Not a canonical field element, and an odd (negative) one: neither decodes.
    for (const auto& bad :
         {from_hex<32>(std::string(64, 'f')),
          from_hex<32>("0100000000000000000000000000000000000000000000000000000000000000")}) {
        // The bad value stands in as the R half of the signature, and then as the public key.
        auto with_bad_r = signature;
        std::copy(bad.begin(), bad.end(), with_bad_r.begin());
        EXPECT_FALSE(sr25519::verify(public_key, message, with_bad_r));
        EXPECT_FALSE(sr25519::verify(bad, message, signature));
    }
}

// Signing draws fresh randomness, so two signatures of one message differ and both verify. Another
// key, or a message with byte 47 (the last counter byte, value 32) flipped, is refused. An empty
// message signs and verifies.
TEST(Sign, RoundTripAndFreshness) {
    const auto pair = sr25519::KeyPair::from_seed(from_hex<32>(kSeed));
    const std::vector<std::uint8_t> message = bind_message();
    const sr25519::Signature first = sr25519::sign_message(pair, message);
    const sr25519::Signature second = sr25519::sign_message(pair, message);
    EXPECT_NE(first, second);
    EXPECT_TRUE(sr25519::verify(pair.public_key(), message, first));
    EXPECT_TRUE(sr25519::verify(pair.public_key(), message, second));

    const auto other = sr25519::KeyPair::from_seed(from_hex<32>(kPhraseSeed));
    EXPECT_FALSE(sr25519::verify(other.public_key(), message, first));
    std::vector<std::uint8_t> other_message = message;
    other_message[47] ^= 1;
    EXPECT_FALSE(sr25519::verify(pair.public_key(), other_message, first));

    const std::vector<std::uint8_t> empty;
    EXPECT_TRUE(sr25519::verify(pair.public_key(), empty, sr25519::sign_message(pair, empty)));
}

// Each signature's last byte carries the marker bit 0x80 over a reduced scalar whose top byte is
// at most 0x10, which bounds it to 0x80 through 0x90. 64 runs sample different random nonces.
TEST(Sign, MarkerByteRange) {
    const auto pair = sr25519::KeyPair::from_seed(from_hex<32>(kSeed));
    const std::vector<std::uint8_t> message = bind_message();
    for (int i = 0; i < 64; ++i) {
        const sr25519::Signature signature = sr25519::sign_message(pair, message);
        EXPECT_GE(signature[63], 0x80);
        EXPECT_LE(signature[63], 0x90);
    }
}

// Fixed fresh bytes make signing repeatable, and changing one of them changes the signature.
TEST(Sign, FreshBytesSeamIsRepeatable) {
    const auto pair = sr25519::KeyPair::from_seed(from_hex<32>(kSeed));
    const std::vector<std::uint8_t> message = bind_message();
    std::array<std::uint8_t, 32> fresh{};
    const auto first = sr25519::sign_message_with_fresh_bytes(pair, message, fresh);
    EXPECT_EQ(sr25519::sign_message_with_fresh_bytes(pair, message, fresh), first);
    EXPECT_TRUE(sr25519::verify(pair.public_key(), message, first));
    fresh[0] = 1;
    EXPECT_NE(sr25519::sign_message_with_fresh_bytes(pair, message, fresh), first);
}

// Seeds are compared with EXPECT_TRUE so that a failure never prints one.
TEST(Generate, SeedMatchesKeyPair) {
    // The generated seed gives the same key pair again through from_seed.
    sr25519::GeneratedKeyPair first = sr25519::generate_key_pair();
    EXPECT_EQ(sr25519::KeyPair::from_seed(first.seed).public_key(), first.key_pair.public_key());

    sr25519::GeneratedKeyPair second(sr25519::generate_key_pair());
    EXPECT_TRUE(first.seed != second.seed);
    EXPECT_NE(first.key_pair.public_key(), second.key_pair.public_key());

    const sr25519::PublicKey public_key = second.key_pair.public_key();
    const sr25519::Seed seed = second.seed;
    sr25519::GeneratedKeyPair moved(std::move(second));
    EXPECT_EQ(moved.key_pair.public_key(), public_key);
    EXPECT_TRUE(moved.seed == seed);
    // After the move, the source's seed must be all zero.
    EXPECT_TRUE(second.seed == sr25519::Seed{}) << "the moved-from seed is wiped";
}

}  // namespace
