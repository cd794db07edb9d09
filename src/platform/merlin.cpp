/*
 * Implements the Keccak-f[1600] permutation, a STROBE-128 duplex over it, and Merlin transcripts
 * over that. A Strobe128 keeps pos_, the next byte of the current block, and pos_begin_, where the
 * current operation began; each operation frames itself in begin_op, then absorbs, overwrites or
 * squeezes bytes, permuting whenever a block fills. Transcript frames each label with the length
 * of what follows, and an RNG works on a copy of the transcript's STROBE state, so drawing from it
 * leaves the transcript unchanged.
 */
#include "platform/merlin.h"

#include <sodium.h>

#include <bit>

#include "platform/os.h"

namespace merlin {

namespace {

// One constant per round, in round order; each is XORed into lane 0 at the end of its round.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// STROBE-128: a rate of 200 - 2 * 128 / 8 - 2 bytes, leaving two for the padding.
constexpr std::uint8_t kRate = 166;

// Operation flags, ORed into the second byte of each frame; C or K among them makes begin_op start
// a new block.
constexpr std::uint8_t kFlagI = 1;
constexpr std::uint8_t kFlagA = 2;
constexpr std::uint8_t kFlagC = 4;
constexpr std::uint8_t kFlagM = 16;
constexpr std::uint8_t kFlagK = 32;

// Written out lane by lane (a<i> is lane i = x + 5y) so the lanes stay in registers: the
// loop form with index tables cost twice the instructions. b<j> is lane j after rho and
// pi, which rotate lane (x, y) and move it to (y, 2x + 3y).
constexpr void permute(KeccakState& s) {
    std::uint64_t a00 = s[0], a01 = s[1], a02 = s[2], a03 = s[3], a04 = s[4], a05 = s[5],
                  a06 = s[6], a07 = s[7], a08 = s[8], a09 = s[9], a10 = s[10], a11 = s[11],
                  a12 = s[12], a13 = s[13], a14 = s[14], a15 = s[15], a16 = s[16], a17 = s[17],
                  a18 = s[18], a19 = s[19], a20 = s[20], a21 = s[21], a22 = s[22], a23 = s[23],
                  a24 = s[24];
    for (const std::uint64_t round_constant : kRoundConstants) {
        // Theta: c is the parity of each column of five lanes, d mixes the columns on either side,
        // and each lane is XORed with its column's d below.
        const std::uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        const std::uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        const std::uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        const std::uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        const std::uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        const std::uint64_t d0 = c4 ^ std::rotl(c1, 1);
        const std::uint64_t d1 = c0 ^ std::rotl(c2, 1);
        const std::uint64_t d2 = c1 ^ std::rotl(c3, 1);
        const std::uint64_t d3 = c2 ^ std::rotl(c4, 1);
        const std::uint64_t d4 = c3 ^ std::rotl(c0, 1);
        // Rho and pi: lane (1, 0), a01, is rotated by 1 and lands at (0, 2), index 0 + 5 * 2 = 10,
        // hence b10.
        const std::uint64_t b00 = std::rotl(a00 ^ d0, 0);
        const std::uint64_t b10 = std::rotl(a01 ^ d1, 1);
        const std::uint64_t b20 = std::rotl(a02 ^ d2, 62);
        const std::uint64_t b05 = std::rotl(a03 ^ d3, 28);
        const std::uint64_t b15 = std::rotl(a04 ^ d4, 27);
        const std::uint64_t b16 = std::rotl(a05 ^ d0, 36);
        const std::uint64_t b01 = std::rotl(a06 ^ d1, 44);
        const std::uint64_t b11 = std::rotl(a07 ^ d2, 6);
        const std::uint64_t b21 = std::rotl(a08 ^ d3, 55);
        const std::uint64_t b06 = std::rotl(a09 ^ d4, 20);
        const std::uint64_t b07 = std::rotl(a10 ^ d0, 3);
        const std::uint64_t b17 = std::rotl(a11 ^ d1, 10);
        const std::uint64_t b02 = std::rotl(a12 ^ d2, 43);
        const std::uint64_t b12 = std::rotl(a13 ^ d3, 25);
        const std::uint64_t b22 = std::rotl(a14 ^ d4, 39);
        const std::uint64_t b23 = std::rotl(a15 ^ d0, 41);
        const std::uint64_t b08 = std::rotl(a16 ^ d1, 45);
        const std::uint64_t b18 = std::rotl(a17 ^ d2, 15);
        const std::uint64_t b03 = std::rotl(a18 ^ d3, 21);
        const std::uint64_t b13 = std::rotl(a19 ^ d4, 8);
        const std::uint64_t b14 = std::rotl(a20 ^ d0, 18);
        const std::uint64_t b24 = std::rotl(a21 ^ d1, 2);
        const std::uint64_t b09 = std::rotl(a22 ^ d2, 61);
        const std::uint64_t b19 = std::rotl(a23 ^ d3, 56);
        const std::uint64_t b04 = std::rotl(a24 ^ d4, 14);
        // Chi: each lane takes the next lane's complement ANDed with the one after, within its row
        // of five, wrapping round.
        a00 = b00 ^ (~b01 & b02);
        a01 = b01 ^ (~b02 & b03);
        a02 = b02 ^ (~b03 & b04);
        a03 = b03 ^ (~b04 & b00);
        a04 = b04 ^ (~b00 & b01);
        a05 = b05 ^ (~b06 & b07);
        a06 = b06 ^ (~b07 & b08);
        a07 = b07 ^ (~b08 & b09);
        a08 = b08 ^ (~b09 & b05);
        a09 = b09 ^ (~b05 & b06);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
        a00 ^= round_constant;
    }
    s[0] = a00;
    s[1] = a01;
    s[2] = a02;
    s[3] = a03;
    s[4] = a04;
    s[5] = a05;
    s[6] = a06;
    s[7] = a07;
    s[8] = a08;
    s[9] = a09;
    s[10] = a10;
    s[11] = a11;
    s[12] = a12;
    s[13] = a13;
    s[14] = a14;
    s[15] = a15;
    s[16] = a16;
    s[17] = a17;
    s[18] = a18;
    s[19] = a19;
    s[20] = a20;
    s[21] = a21;
    s[22] = a22;
    s[23] = a23;
    s[24] = a24;
}

constexpr void xor_byte(KeccakState& state, std::size_t pos, std::uint8_t value) {
    // Byte pos lives in lane pos / 8 at bit 8 * (pos % 8): pos 10 is lane 1, shifted by 16.
    state[pos / 8] ^= std::uint64_t{value} << (8 * (pos % 8));
}

// The state after STROBE's fixed header is absorbed and permuted: the same for every
// transcript, so it is computed once, at compile time.
constexpr KeccakState kInitialState = [] {
    KeccakState state{};
    constexpr std::array<std::uint8_t, 6> kHeader = {1, kRate + 2, 1, 0, 1, 96};
    constexpr std::string_view kVersion = "STROBEv1.0.2";
    std::size_t pos = 0;
    for (const std::uint8_t byte : kHeader) xor_byte(state, pos++, byte);
    for (const char ch : kVersion) xor_byte(state, pos++, static_cast<std::uint8_t>(ch));
    permute(state);
    return state;
}();

std::uint8_t get_byte(const KeccakState& state, std::size_t pos) {
    return static_cast<std::uint8_t>(state[pos / 8] >> (8 * (pos % 8)));
}

// Clears the 8 bits at the position and ORs in the value, so, unlike xor_byte, the result does not
// depend on the old byte.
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
    // The size is cast to 32 bits and written lowest byte first: 300 gives {44, 1, 0, 0}.
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

}  // namespace

void keccak_f1600(KeccakState& state) {
    permute(state);
}

Strobe128::Strobe128(std::span<const std::uint8_t> protocol_label) : state_(kInitialState) {
    meta_ad(protocol_label, false);
}

Strobe128::~Strobe128() {
    // sodium_memzero wipes the lanes when the object ends; each copy runs this on its own state.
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
    // I, A and C together select squeeze: the output is the state bytes, which are then zeroed.
    begin_op(kFlagI | kFlagA | kFlagC, more);
    squeeze(out);
}

void Strobe128::key(std::span<const std::uint8_t> data, bool more) {
    begin_op(kFlagA | kFlagC, more);
    // KEY replaces state bytes with the data rather than XORing them in, so the bytes it
    // overwrites no longer affect later output.
    overwrite(data);
}

void Strobe128::begin_op(std::uint8_t flags, bool more) {
    // A continued operation carries on the one before it; Merlin only continues with the same
    // flags, so nothing is framed.
    if (more) return;
    // The frame is the previous operation's start and the flags, absorbed like data; pos_begin_
    // now records one past the current position.
    const std::uint8_t old_begin = pos_begin_;
    pos_begin_ = static_cast<std::uint8_t>(pos_ + 1);
    const std::array<std::uint8_t, 2> frame = {old_begin, flags};
    absorb(frame);
    // Cipher and key operations start on a fresh block, so their output depends on everything
    // absorbed before them.
    if ((flags & (kFlagC | kFlagK)) != 0 && pos_ != 0) run_f();
}

void Strobe128::run_f() {
    // Pads the block: the operation start at pos_, 0x04 after it, and 0x80 on the last byte of the
    // rate area, so with pos_ at 10, bytes 10, 11 and 167 change.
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
        // pos_ is checked after each byte, so between calls it is always below kRate.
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
        // After a byte is read its place in the state is set to 0, so the next permutation works
        // on zeros there instead of the output.
        byte = get_byte(state_, pos_);
        set_byte(state_, pos_, 0);
        if (++pos_ == kRate) run_f();
    }
}

// The STROBE protocol label is "Merlin v1.0"; the caller's label is appended as the dom-sep
// message.
Transcript::Transcript(std::string_view label) : strobe_(bytes_of("Merlin v1.0")) {
    append_message("dom-sep", label);
}

void Transcript::append_message(std::string_view label, std::span<const std::uint8_t> message) {
    // Label as a new meta-AD, its length as a continuation of it (more is true, so no second
    // frame), then the message as AD.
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
    // The builder gets a copy of strobe_, so later appends to this transcript do not reach an RNG
    // built now, and the RNG's draws leave it alone.
    return TranscriptRngBuilder(strobe_);
}

TranscriptRngBuilder& TranscriptRngBuilder::rekey_with_witness_bytes(
    std::string_view label, std::span<const std::uint8_t> witness) {
    // Same label-and-length framing as a message, but KEY overwrites the state with the witness.
    strobe_.meta_ad(bytes_of(label), false);
    strobe_.meta_ad(u32_le(witness.size()), true);
    strobe_.key(witness, false);
    return *this;
}

TranscriptRng TranscriptRngBuilder::finalize(std::span<const std::uint8_t, 32> fresh) {
    // Only the label is appended before the fresh bytes; their length is fixed at 32 by the span
    // type.
    strobe_.meta_ad(bytes_of("rng"), false);
    strobe_.key(fresh, false);
    return TranscriptRng(strobe_);
}

TranscriptRng TranscriptRngBuilder::finalize() {
    std::array<std::uint8_t, 32> fresh;
    // fresh is wiped whether fill_random throws or finalize returns, so the bytes do not stay on
    // the stack.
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
    // Each call appends its output length before squeezing, so drawing 32 bytes twice is framed
    // differently from drawing 64 once.
    strobe_.meta_ad(u32_le(out.size()), false);
    strobe_.prf(out, false);
}

}  // namespace merlin
