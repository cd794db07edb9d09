// sr25519: Schnorr signatures over Ristretto255 with Merlin transcripts, key pairs expanded from
// 32-byte seeds, and the hard and soft derivation of child key pairs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sr25519 {

using Seed = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
using ChainCode = std::array<std::uint8_t, 32>;

// A key pair: the secret scalar and nonce (64 bytes) and the public key. Move-only; the secret
// is wiped when the pair is destroyed and when it is moved from.
class KeyPair {
  public:
    // SHA-512 of the seed; the first half clamped and divided by the cofactor is the scalar,
    // the second half the nonce.
    static KeyPair from_seed(const Seed& seed);

    KeyPair(KeyPair&& other) noexcept;
    KeyPair& operator=(KeyPair&& other) noexcept;
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;
    ~KeyPair();

    const PublicKey& public_key() const { return public_key_; }

    // The child's seed comes from the chain code and the secret scalar: knowing the parent's
    // public key gives nothing about the child.
    KeyPair derive_hard(const ChainCode& chain_code) const;
    // The child's public key follows from the parent's public key and the chain code alone; its
    // nonce is drawn fresh. Throws os::RandomSourceError.
    KeyPair derive_soft(const ChainCode& chain_code) const;

  private:
    friend KeyPair derive_soft_with_fresh_bytes(const KeyPair&, const ChainCode&,
                                                std::span<const std::uint8_t, 32>);
    friend Signature sign_message_with_fresh_bytes(const KeyPair&, std::span<const std::uint8_t>,
                                                   std::span<const std::uint8_t, 32>);
    KeyPair() = default;
    void set_public_key_from_scalar();

    // Bytes 0-31: the secret scalar, little-endian, reduced. Bytes 32-63: the nonce.
    std::array<std::uint8_t, 64> secret_{};
    PublicKey public_key_{};
};

// A 64-byte signature (R, then s with bit 7 of byte 63 set) under the signing context
// "substrate". Throws os::RandomSourceError when the random source fails.
Signature sign_message(const KeyPair& key_pair, std::span<const std::uint8_t> message);

// Checks a signature under the context "substrate": R and the key must be valid points, s
// reduced and marked.
bool verify(const PublicKey& public_key, std::span<const std::uint8_t> message,
            const Signature& signature);

struct GeneratedKeyPair {
    GeneratedKeyPair(KeyPair pair, const Seed& drawn_seed);
    GeneratedKeyPair(GeneratedKeyPair&& other) noexcept;
    GeneratedKeyPair& operator=(GeneratedKeyPair&&) = delete;
    ~GeneratedKeyPair();

    KeyPair key_pair;
    Seed seed;
};

// A key pair from a fresh seed from os::fill_random; throws os::RandomSourceError.
GeneratedKeyPair generate_key_pair();

// Test seams: the operations above with the 32 fresh bytes supplied, for repeatable results.
// The tool itself never calls these.
Signature sign_message_with_fresh_bytes(const KeyPair& key_pair,
                                        std::span<const std::uint8_t> message,
                                        std::span<const std::uint8_t, 32> fresh);
KeyPair derive_soft_with_fresh_bytes(const KeyPair& key_pair, const ChainCode& chain_code,
                                     std::span<const std::uint8_t, 32> fresh);

}  // namespace sr25519
