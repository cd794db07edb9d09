/*
 * Implements sr25519 keys over ristretto255 with libsodium and merlin transcripts. A KeyPair's
 * 64-byte secret holds the scalar in its first half and a secret nonce in its second. from_seed
 * builds both halves, and derive_hard and derive_soft make children from a chain code.
 * sign_message and verify build the same transcript prefix, so their challenges agree. Randomness
 * is drawn from os::fill_random and handed to a _with_fresh_bytes variant that does the work.
 */
#include "platform/sr25519.h"

#include <sodium.h>

#include <cstring>
#include <utility>

#include "platform/merlin.h"
#include "platform/os.h"

namespace sr25519 {

namespace {

using Scalar = std::array<std::uint8_t, 32>;

// The group order l = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr Scalar kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// Set in the top bit of a signature's last byte. s is below l, so under 2^253, which leaves that
// bit otherwise clear; verify refuses a signature without it.
constexpr std::uint8_t kSignatureMarker = 0x80;

// Wipes a secret buffer on every way out of a scope, exceptions included.
template <typename Buffer>
class Wiped {
  public:
    Buffer value{};
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { sodium_memzero(value.data(), value.size()); }
};

// These return views into the argument, valid only while it lives: the scalar is the first 32
// bytes, the nonce the last 32.
std::span<const std::uint8_t, 32> scalar_part(const std::array<std::uint8_t, 64>& secret) {
    return std::span<const std::uint8_t, 64>(secret).first<32>();
}

std::span<const std::uint8_t, 32> nonce_part(const std::array<std::uint8_t, 64>& secret) {
    return std::span<const std::uint8_t, 64>(secret).last<32>();
}

// True only when s < l. Bytes compare from the most significant down and the first that differs
// decides, so an s equal to l is rejected.
bool is_canonical(const Scalar& s) {
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] != kGroupOrder[i]) return s[i] < kGroupOrder[i];
    }
    return false;
}

// 64 challenge bytes reduced modulo l: uniform over the scalars.
Scalar challenge_scalar(merlin::Transcript& transcript, std::string_view label) {
    Wiped<std::array<std::uint8_t, 64>> wide;
    transcript.challenge_bytes(label, wide.value);
    Scalar scalar;
    crypto_core_ristretto255_scalar_reduce(scalar.data(), wide.value.data());
    return scalar;
}

// libsodium reports a product that is the identity as a failure, with the identity's all-zero
// encoding already written; for us the identity is an ordinary result.
void base_multiply(std::uint8_t* out, const std::uint8_t* scalar) {
    if (crypto_scalarmult_ristretto255_base(out, scalar) != 0) std::memset(out, 0, 32);
}

// The transcript of a signature up to its commitment R, shared by signing and verification.
merlin::Transcript signing_transcript(std::span<const std::uint8_t> message,
                                      const PublicKey& public_key) {
    // Signer and verifier must append these labels and bytes in this order, or no signature
    // verifies.
    merlin::Transcript transcript("SigningContext");
    transcript.append_message("", "substrate");
    transcript.append_message("sign-bytes", message);
    transcript.append_message("proto-name", "Schnorr-sig");
    transcript.append_message("sign:pk", public_key);
    return transcript;
}

merlin::Transcript derivation_transcript(const ChainCode& chain_code) {
    merlin::Transcript transcript("SchnorrRistrettoHDKD");
    transcript.append_message("sign-bytes", std::span<const std::uint8_t>());
    transcript.append_message("chain-code", chain_code);
    return transcript;
}

}  // namespace

KeyPair KeyPair::from_seed(const Seed& seed) {
    Wiped<std::array<std::uint8_t, 64>> hash;
    crypto_hash_sha512(hash.value.data(), seed.data(), seed.size());
    auto& h = hash.value;
    // Clears the low three bits, so the shift below drops nothing. It also clears bit 255 and sets
    // bit 254, so the value lies in [2^254, 2^255).
    h[0] &= 248;
    h[31] &= 63;
    h[31] |= 64;

    KeyPair pair;
    // Dividing by the cofactor 8 is a right shift by three bits of the 256-bit number.
    for (std::size_t i = 0; i < 31; ++i) {
        // Byte i takes the top five bits of h[i] and the low three of h[i+1]. The scalar lands in
        // [2^251, 2^252), below l.
        pair.secret_[i] = static_cast<std::uint8_t>((h[i] >> 3) | (h[i + 1] << 5));
    }
    pair.secret_[31] = static_cast<std::uint8_t>(h[31] >> 3);
    std::memcpy(pair.secret_.data() + 32, h.data() + 32, 32);
    pair.set_public_key_from_scalar();
    return pair;
}

KeyPair::KeyPair(KeyPair&& other) noexcept
    : secret_(other.secret_), public_key_(other.public_key_) {
    sodium_memzero(other.secret_.data(), other.secret_.size());
}

KeyPair& KeyPair::operator=(KeyPair&& other) noexcept {
    // The self-check keeps a self-move from wiping the only copy of the secret.
    if (this != &other) {
        secret_ = other.secret_;
        public_key_ = other.public_key_;
        sodium_memzero(other.secret_.data(), other.secret_.size());
    }
    return *this;
}

KeyPair::~KeyPair() {
    sodium_memzero(secret_.data(), secret_.size());
}

void KeyPair::set_public_key_from_scalar() {
    base_multiply(public_key_.data(), secret_.data());
}

KeyPair KeyPair::derive_hard(const ChainCode& chain_code) const {
    // Only the scalar half enters the transcript, not the nonce or the public key. The 32
    // challenge bytes become a new seed, so a hard child is fully deterministic.
    merlin::Transcript transcript = derivation_transcript(chain_code);
    transcript.append_message("secret-key", scalar_part(secret_));
    Wiped<Seed> child_seed;
    transcript.challenge_bytes("HDKD-hard", child_seed.value);
    return from_seed(child_seed.value);
}

KeyPair KeyPair::derive_soft(const ChainCode& chain_code) const {
    // The fresh bytes reach only the child's nonce, so a soft child's scalar and public key are
    // the same on every run while its nonce differs.
    Wiped<std::array<std::uint8_t, 32>> fresh;
    os::fill_random(fresh.value.data(), fresh.value.size());
    return derive_soft_with_fresh_bytes(*this, chain_code, fresh.value);
}

KeyPair derive_soft_with_fresh_bytes(const KeyPair& key_pair, const ChainCode& chain_code,
                                     std::span<const std::uint8_t, 32> fresh) {
    merlin::Transcript transcript = derivation_transcript(chain_code);
    // The offset depends only on public data, so the child's public key, parent public key +
    // offset·B, can be computed without the secret.
    transcript.append_message("public-key", key_pair.public_key_);
    Wiped<Scalar> offset;
    offset.value = challenge_scalar(transcript, "HDKD-scalar");

    KeyPair child;
    // child scalar = parent scalar + offset, modulo l.
    crypto_core_ristretto255_scalar_add(child.secret_.data(), key_pair.secret_.data(),
                                        offset.value.data());
    // The child's nonce must be secret and unrelated to the parent's; it is bound to the
    // parent's whole secret and to fresh randomness.
    merlin::TranscriptRng rng =
        transcript.build_rng()
            .rekey_with_witness_bytes("HDKD-nonce", nonce_part(key_pair.secret_))
            .rekey_with_witness_bytes("HDKD-nonce", key_pair.secret_)
            .finalize(fresh);
    rng.fill_bytes(std::span<std::uint8_t, 64>(child.secret_).last<32>());
    child.set_public_key_from_scalar();
    return child;
}

Signature sign_message(const KeyPair& key_pair, std::span<const std::uint8_t> message) {
    // Draws new bytes for each call and may throw os::RandomSourceError. The _with_fresh_bytes
    // variant given fixed bytes is deterministic.
    Wiped<std::array<std::uint8_t, 32>> fresh;
    os::fill_random(fresh.value.data(), fresh.value.size());
    return sign_message_with_fresh_bytes(key_pair, message, fresh.value);
}

Signature sign_message_with_fresh_bytes(const KeyPair& key_pair,
                                        std::span<const std::uint8_t> message,
                                        std::span<const std::uint8_t, 32> fresh) {
    merlin::Transcript transcript = signing_transcript(message, key_pair.public_key_);

    // r depends on the message, the key's secret nonce and fresh bytes: a repeated r would
    // give the secret scalar away, and so would a weak source if r depended on it alone.
    Wiped<std::array<std::uint8_t, 64>> wide;
    merlin::TranscriptRng rng =
        transcript.build_rng()
            .rekey_with_witness_bytes("signing", nonce_part(key_pair.secret_))
            .finalize(fresh);
    rng.fill_bytes(wide.value);
    Wiped<Scalar> r;
    crypto_core_ristretto255_scalar_reduce(r.value.data(), wide.value.data());

    Signature signature;
    // R = r·B goes straight into the signature's first 32 bytes and is bound into the transcript
    // before k is drawn, as verify repeats.
    base_multiply(signature.data(), r.value.data());
    transcript.append_message("sign:R", std::span<const std::uint8_t>(signature.data(), 32));
    const Scalar k = challenge_scalar(transcript, "sign:c");

    Wiped<Scalar> kx;
    // s = k·x + r modulo l, written to bytes 32 to 63. Being below l, it leaves the top bit of
    // byte 63 free for the marker.
    crypto_core_ristretto255_scalar_mul(kx.value.data(), k.data(), key_pair.secret_.data());
    crypto_core_ristretto255_scalar_add(signature.data() + 32, kx.value.data(), r.value.data());
    signature[63] |= kSignatureMarker;
    return signature;
}

bool verify(const PublicKey& public_key, std::span<const std::uint8_t> message,
            const Signature& signature) {
    // The marker is required, then cleared before the canonical check, so a signature without it,
    // or with an s not below l, fails before any point arithmetic.
    if ((signature[63] & kSignatureMarker) == 0) return false;
    Scalar s;
    std::memcpy(s.data(), signature.data() + 32, 32);
    s[31] &= static_cast<std::uint8_t>(~kSignatureMarker);
    if (!is_canonical(s)) return false;

    const std::uint8_t* commitment = signature.data();
    if (crypto_core_ristretto255_is_valid_point(commitment) != 1 ||
        crypto_core_ristretto255_is_valid_point(public_key.data()) != 1) {
        return false;
    }

    // The signer's transcript is rebuilt with the received R, so k matches only for the same
    // message, key and commitment.
    merlin::Transcript transcript = signing_transcript(message, public_key);
    transcript.append_message("sign:R", std::span<const std::uint8_t>(commitment, 32));
    const Scalar k = challenge_scalar(transcript, "sign:c");

    // R' = s·B - k·A. Both points are valid here, so a failure from libsodium can only mean
    // an identity product.
    std::array<std::uint8_t, 32> s_b;
    std::array<std::uint8_t, 32> k_a;
    std::array<std::uint8_t, 32> expected;
    base_multiply(s_b.data(), s.data());
    if (crypto_scalarmult_ristretto255(k_a.data(), k.data(), public_key.data()) != 0) {
        k_a.fill(0);
    }
    if (crypto_core_ristretto255_sub(expected.data(), s_b.data(), k_a.data()) != 0) return false;
    return std::memcmp(expected.data(), commitment, 32) == 0;
}

// Keeps its own copy of the seed beside the pair; that copy is wiped on move and on destruction.
GeneratedKeyPair::GeneratedKeyPair(KeyPair pair, const Seed& drawn_seed)
    : key_pair(std::move(pair)), seed(drawn_seed) {}

GeneratedKeyPair::GeneratedKeyPair(GeneratedKeyPair&& other) noexcept
    : key_pair(std::move(other.key_pair)), seed(other.seed) {
    sodium_memzero(other.seed.data(), other.seed.size());
}

GeneratedKeyPair::~GeneratedKeyPair() {
    sodium_memzero(seed.data(), seed.size());
}

GeneratedKeyPair generate_key_pair() {
    Wiped<Seed> seed;
    os::fill_random(seed.value.data(), seed.value.size());
    return GeneratedKeyPair(KeyPair::from_seed(seed.value), seed.value);
}

}  // namespace sr25519
