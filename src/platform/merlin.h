// The Merlin transcript over STROBE-128 over Keccak-f[1600]: the hashing that sr25519 signs and
// derives with. Only the STROBE operations that Merlin uses are here (meta-AD, AD, PRF, KEY).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace merlin {

// The 1600-bit Keccak state as 25 lanes, lane x + 5y holding bytes 8(x + 5y) .. 8(x + 5y) + 7
// in little-endian order.
using KeccakState = std::array<std::uint64_t, 25>;

// Keccak-f[1600], 24 rounds, in place.
void keccak_f1600(KeccakState& state);

// STROBE-128 (version 1.0.2) restricted to the operations Merlin needs. Copyable, because the
// transcript RNG starts from a copy of the transcript's state; every copy wipes itself.
class Strobe128 {
  public:
    explicit Strobe128(std::span<const std::uint8_t> protocol_label);
    ~Strobe128();
    Strobe128(const Strobe128&) = default;
    Strobe128& operator=(const Strobe128&) = default;

    void meta_ad(std::span<const std::uint8_t> data, bool more);
    void ad(std::span<const std::uint8_t> data, bool more);
    void prf(std::span<std::uint8_t> out, bool more);
    void key(std::span<const std::uint8_t> data, bool more);

  private:
    void begin_op(std::uint8_t flags, bool more);
    void run_f();
    void absorb(std::span<const std::uint8_t> data);
    void overwrite(std::span<const std::uint8_t> data);
    void squeeze(std::span<std::uint8_t> out);

    KeccakState state_{};
    std::uint8_t pos_ = 0;
    std::uint8_t pos_begin_ = 0;
};

class TranscriptRngBuilder;

class Transcript {
  public:
    explicit Transcript(std::string_view label);

    void append_message(std::string_view label, std::span<const std::uint8_t> message);
    void append_message(std::string_view label, std::string_view message);
    void append_u64(std::string_view label, std::uint64_t value);
    // The size of `out` is bound into the transcript: 32 bytes are not a prefix of 64.
    void challenge_bytes(std::string_view label, std::span<std::uint8_t> out);

    // An RNG bound to everything appended so far; the transcript itself is left unchanged.
    TranscriptRngBuilder build_rng() const;

  private:
    Strobe128 strobe_;
};

class TranscriptRng {
  public:
    void fill_bytes(std::span<std::uint8_t> out);

  private:
    friend class TranscriptRngBuilder;
    explicit TranscriptRng(const Strobe128& strobe) : strobe_(strobe) {}
    Strobe128 strobe_;
};

class TranscriptRngBuilder {
  public:
    // Keys the RNG with secret witness data (a nonce seed), so its output is secret too.
    TranscriptRngBuilder& rekey_with_witness_bytes(std::string_view label,
                                                   std::span<const std::uint8_t> witness);
    // Keys the RNG with 32 fresh random bytes; the caller draws them from the system's source.
    TranscriptRng finalize(std::span<const std::uint8_t, 32> fresh);
    // Draws the 32 fresh bytes from os::fill_random; throws os::RandomSourceError.
    TranscriptRng finalize();

  private:
    friend class Transcript;
    explicit TranscriptRngBuilder(const Strobe128& strobe) : strobe_(strobe) {}
    Strobe128 strobe_;
};

}  // namespace merlin
