#include "platform/merlin.h"

#include <sodium.h>

#include <bit>

#include "platform/os.h"

namespace merlin {

namespace {

constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation of lane x + 5y in the rho step.
constexpr std::array<int, 25> kRho = {
    0,  1,  62, 28, 27,  //
    36, 44, 6,  55, 20,  //
    3,  10, 43, 25, 39,  //
    41, 45, 15, 21, 8,   //
    18, 2,  61, 56, 14,
};

// The pi step moves lane (x, y) to (y, 2x + 3y); kPi[i] is the destination of lane i.
constexpr std::array<int, 25> kPi = [] {
    std::array<int, 25> pi{};
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) pi[x + 5 * y] = y + 5 * ((2 * x + 3 * y) % 5);
    }
    return pi;
}();

// STROBE-128: a rate of 200 - 2 * 128 / 8 - 2 bytes, leaving two for the padding.
constexpr std::uint8_t kRate = 166;

constexpr std::uint8_t kFlagI = 1;
constexpr std::uint8_t kFlagA = 2;
constexpr std::uint8_t kFlagC = 4;
constexpr std::uint8_t kFlagM = 16;
constexpr std::uint8_t kFlagK = 32;

void xor_byte(KeccakState& state, std::size_t pos, std::uint8_t value) {
    state[pos / 8] ^= std::uint64_t{value} << (8 * (pos % 8));
}

std::uint8_t get_byte(const KeccakState& state, std::size_t pos) {
    return static_cast<std::uint8_t>(state[pos / 8] >> (8 * (pos % 8)));
}

void set_byte(KeccakState& state, std::size_t pos, std::uint8_t value) {
    const unsigned shift = 8 * (pos % 8);
    state[pos / 8] =
        (state[pos / 8] & ~(std::uint64_t{0xff} << shift)) | (std::uint64_t{value} << shift);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Merlin frames every label with the length of what follows, as 4 little-endian bytes.
std::array<std::uint8_t, 4> u32_le(std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

void keccak_f1600(KeccakState& a) {
    for (const std::uint64_t round_constant : kRoundConstants) {
        std::uint64_t c[5];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[x + y] ^= d;
        }
        std::uint64_t b[25];
        for (int i = 0; i < 25; ++i) b[kPi[i]] = std::rotl(a[i], kRho[i]);
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) {
                a[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
            }
        }
        a[0] ^= round_constant;
    }
}

Strobe128::Strobe128(std::span<const std::uint8_t> protocol_label) {
    constexpr std::string_view kVersion = "STROBEv1.0.2";
    const std::array<std::uint8_t, 6> header = {1, kRate + 2, 1, 0, 1, 96};
    std::size_t pos = 0;
    for (const std::uint8_t byte : header) xor_byte(state_, pos++, byte);
    for (const char ch : kVersion) xor_byte(state_, pos++, static_cast<std::uint8_t>(ch));
    keccak_f1600(state_);
    meta_ad(protocol_label, false);
}

Strobe128::~Strobe128() {
    sodium_memzero(state_.data(), sizeof state_);
}

void Strobe128::meta_ad(std::span<const std::uint8_t> data, bool more) {
    begin_op(kFlagM | kFlagA, more);
    absorb(data);
}

void Strobe128::ad(std::span<const std::uint8_t> data, bool more) {
    begin_op(kFlagA, more);
    absorb(data);
}

void Strobe128::prf(std::span<std::uint8_t> out, bool more) {
    begin_op(kFlagI | kFlagA | kFlagC, more);
    squeeze(out);
}

void Strobe128::key(std::span<const std::uint8_t> data, bool more) {
    begin_op(kFlagA | kFlagC, more);
    overwrite(data);
}

void Strobe128::begin_op(std::uint8_t flags, bool more) {
    // A continued operation carries on the one before it; Merlin only continues with the same
    // flags, so nothing is framed.
    if (more) return;
    const std::uint8_t old_begin = pos_begin_;
    pos_begin_ = static_cast<std::uint8_t>(pos_ + 1);
    const std::array<std::uint8_t, 2> frame = {old_begin, flags};
    absorb(frame);
    // Cipher and key operations start on a fresh block, so their output depends on everything
    // absorbed before them.
    if ((flags & (kFlagC | kFlagK)) != 0 && pos_ != 0) run_f();
}

void Strobe128::run_f() {
    xor_byte(state_, pos_, pos_begin_);
    xor_byte(state_, pos_ + 1, 0x04);
    xor_byte(state_, kRate + 1, 0x80);
    keccak_f1600(state_);
    pos_ = 0;
    pos_begin_ = 0;
}

void Strobe128::absorb(std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        xor_byte(state_, pos_, byte);
        if (++pos_ == kRate) run_f();
    }
}

void Strobe128::overwrite(std::span<const std::uint8_t> data) {
    for (const std::uint8_t byte : data) {
        set_byte(state_, pos_, byte);
        if (++pos_ == kRate) run_f();
    }
}

void Strobe128::squeeze(std::span<std::uint8_t> out) {
    for (std::uint8_t& byte : out) {
        byte = get_byte(state_, pos_);
        set_byte(state_, pos_, 0);
        if (++pos_ == kRate) run_f();
    }
}

Transcript::Transcript(std::string_view label) : strobe_(bytes_of("Merlin v1.0")) {
    append_message("dom-sep", label);
}

void Transcript::append_message(std::string_view label, std::span<const std::uint8_t> message) {
    strobe_.meta_ad(bytes_of(label), false);
    strobe_.meta_ad(u32_le(message.size()), true);
    strobe_.ad(message, false);
}

void Transcript::append_message(std::string_view label, std::string_view message) {
    append_message(label, bytes_of(message));
}

void Transcript::append_u64(std::string_view label, std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    append_message(label, bytes);
}

void Transcript::challenge_bytes(std::string_view label, std::span<std::uint8_t> out) {
    strobe_.meta_ad(bytes_of(label), false);
    strobe_.meta_ad(u32_le(out.size()), true);
    strobe_.prf(out, false);
}

TranscriptRngBuilder Transcript::build_rng() const {
    return TranscriptRngBuilder(strobe_);
}

TranscriptRngBuilder& TranscriptRngBuilder::rekey_with_witness_bytes(
    std::string_view label, std::span<const std::uint8_t> witness) {
    strobe_.meta_ad(bytes_of(label), false);
    strobe_.meta_ad(u32_le(witness.size()), true);
    strobe_.key(witness, false);
    return *this;
}

TranscriptRng TranscriptRngBuilder::finalize(std::span<const std::uint8_t, 32> fresh) {
    strobe_.meta_ad(bytes_of("rng"), false);
    strobe_.key(fresh, false);
    return TranscriptRng(strobe_);
}

TranscriptRng TranscriptRngBuilder::finalize() {
    std::array<std::uint8_t, 32> fresh;
    try {
        os::fill_random(fresh.data(), fresh.size());
    } catch (...) {
        sodium_memzero(fresh.data(), fresh.size());
        throw;
    }
    TranscriptRng rng = finalize(fresh);
    sodium_memzero(fresh.data(), fresh.size());
    return rng;
}

void TranscriptRng::fill_bytes(std::span<std::uint8_t> out) {
    strobe_.meta_ad(u32_le(out.size()), false);
    strobe_.prf(out, false);
}

}  // namespace merlin
