/*
 * Checks the Keccak-f[1600] permutation, merlin::Transcript challenges and TranscriptRng output.
 * sha3_256_hex absorbs a message into a KeccakState with the SHA3-256 rate and padding, so known
 * SHA3 digests test the permutation without the transcript's framing. challenge_hex draws a
 * challenge of a given size and hex-encodes it, advancing the transcript it is handed. The RNG
 * tests build a generator from a transcript, rekey it with witness bytes and finalize it with
 * chosen or system-supplied bytes before filling buffers.
 */
#include "platform/merlin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

// challenge_bytes changes the transcript's state, so two calls on one transcript give different
// output, which SuccessiveChallengesDiffer relies on.
std::string challenge_hex(merlin::Transcript& transcript, std::string_view label,
                          std::size_t size) {
    std::vector<std::uint8_t> out(size);
    transcript.challenge_bytes(label, out);
    return hex_encode(out);
}

// SHA3-256 built on the permutation alone: a check of Keccak-f[1600] that does not go through
// STROBE's framing.
std::string sha3_256_hex(std::string_view message) {
    // 136 bytes is the SHA3-256 rate: (1600 − 2 × 256) / 8.
    constexpr std::size_t kRate = 136;
    merlin::KeccakState state{};
    // Byte pos lands in lane pos / 8 at bit offset 8 × (pos % 8), the little-endian lane layout;
    // for example byte 10 goes into lane 1, bits 16 to 23.
    auto xor_in = [&state](std::size_t pos, std::uint8_t byte) {
        state[pos / 8] ^= std::uint64_t{byte} << (8 * (pos % 8));
    };
    std::size_t pos = 0;
    for (const char ch : message) {
        xor_in(pos++, static_cast<std::uint8_t>(ch));
        // A full block triggers a permutation and restarts at 0, so after the loop pos is always
        // below the rate; a 200-byte message permutes once here and once after padding.
        if (pos == kRate) {
            merlin::keccak_f1600(state);
            pos = 0;
        }
    }
    // SHA3 padding puts 0x06 after the message and 0x80 in the last rate byte; when pos is 135
    // both land in the same byte and XOR together.
    xor_in(pos, 0x06);
    xor_in(kRate - 1, 0x80);
    merlin::keccak_f1600(state);
    std::vector<std::uint8_t> digest(32);
    // The 32-byte digest is read back from the first four lanes in the same byte order.
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
    }
    return hex_encode(digest);
}

TEST(Keccak, Sha3Vectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        // 200 bytes: more than one block.
        {std::string(200, '\xa3'),
         "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787"},
    };
    // The message size is printed on failure instead of the message, since the 200-byte case is
    // not printable.
    for (const Case& c : cases) {
        EXPECT_EQ(sha3_256_hex(c.message), c.digest) << "message of " << c.message.size();
    }
}

TEST(Transcript, PublishedVector) {
    merlin::Transcript transcript("test protocol");
    transcript.append_message("some label", "some data");
    EXPECT_EQ(challenge_hex(transcript, "challenge", 32),
              "d5a21972d0d5fe320c0d263fac7fffb8145aa640af6e9bca177c03c7efcf0615");
}

// Every change to what was appended, to its framing or to the request gives another challenge.
TEST(Transcript, ChallengesBindLabelsFramingAndLength) {
    // Each run starts from the same protocol label and applies only the given steps before drawing
    // a challenge of the given size.
    auto run = [](auto&& steps, std::size_t size = 32) {
        merlin::Transcript transcript("test protocol");
        steps(transcript);
        return challenge_hex(transcript, "challenge", size);
    };
    // Cases 0, 2 and 4 join label and data into the same bytes, so their differing results show
    // that lengths are part of the framing.
    std::vector<std::string> results = {
        run([](merlin::Transcript& t) { t.append_message("some label", "some data"); }),
        run([](merlin::Transcript& t) { t.append_message("some label", "some datb"); }),
        run([](merlin::Transcript& t) { t.append_message("some lab", "elsome data"); }),
        run([](merlin::Transcript& t) {
            t.append_message("some label", "some");
            t.append_message("some label", " data");
        }),
        run([](merlin::Transcript& t) { t.append_message("", "some labelsome data"); }),
        run([](merlin::Transcript&) {}),
        run([](merlin::Transcript& t) { t.append_u64("some label", 7); }),
        run([](merlin::Transcript& t) { t.append_u64("some label", 8); }),
        // A long message crosses the sponge's block boundary inside one operation.
        run([](merlin::Transcript& t) { t.append_message("some label", std::string(1000, 'x')); }),
        run([](merlin::Transcript& t) { t.append_message("some label", std::string(1001, 'x')); }),
    };
    // A shorter request is not a prefix of a longer one.
    const std::string longer =
        run([](merlin::Transcript& t) { t.append_message("some label", "some data"); }, 64);
    // 64 hex characters are the first 32 bytes of the 64-byte challenge, set against the 32-byte
    // one in results[0].
    results.push_back(longer.substr(0, 64));

    // Every pair must differ, which catches any two cases that collapse to one state.
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (std::size_t j = i + 1; j < results.size(); ++j) {
            EXPECT_NE(results[i], results[j]) << "cases " << i << " and " << j;
        }
    }
    // append_u64 is a message of the value's 8 little-endian bytes.
    EXPECT_EQ(run([](merlin::Transcript& t) { t.append_u64("some label", 7); }),
              run([](merlin::Transcript& t) {
                  // The explicit length 8 keeps the embedded zero bytes that a plain C string
                  // would stop at.
                  t.append_message("some label", std::string("\x07\0\0\0\0\0\0\0", 8));
              }));
}

TEST(Transcript, SuccessiveChallengesDiffer) {
    merlin::Transcript transcript("test protocol");
    const std::string first = challenge_hex(transcript, "challenge", 32);
    // Same label and size, yet a different result, because the first draw advanced the transcript.
    EXPECT_NE(challenge_hex(transcript, "challenge", 32), first);
}

class TranscriptRngTest : public ::testing::Test {
  protected:
    // Filling fresh with one repeated byte makes the output deterministic so draws can be
    // compared; the transcript is taken by const reference and build_rng works from it.
    static std::string draw(const merlin::Transcript& transcript, std::string_view witness,
                            std::uint8_t fresh_byte, std::size_t size = 32) {
        std::array<std::uint8_t, 32> fresh;
        fresh.fill(fresh_byte);
        merlin::TranscriptRng rng =
            transcript.build_rng()
                .rekey_with_witness_bytes(
                    "witness",
                    {reinterpret_cast<const std::uint8_t*>(witness.data()), witness.size()})
                .finalize(fresh);
        std::vector<std::uint8_t> out(size);
        rng.fill_bytes(out);
        return hex_encode(out);
    }

    static merlin::Transcript transcript(std::string_view message) {
        merlin::Transcript t("test protocol");
        t.append_message("m", message);
        return t;
    }
};

TEST_F(TranscriptRngTest, OutputDependsOnTranscriptWitnessAndFreshBytes) {
    const merlin::Transcript base = transcript("a");
    const std::string reference = draw(base, "secret", 1);
    // Equal inputs repeat exactly; changing the witness, the fresh bytes or the transcript each
    // changes the output, and so do the first 32 bytes of a 64-byte draw.
    EXPECT_EQ(draw(base, "secret", 1), reference);
    EXPECT_NE(draw(base, "secreu", 1), reference);
    EXPECT_NE(draw(base, "secret", 2), reference);
    EXPECT_NE(draw(transcript("b"), "secret", 1), reference);
    EXPECT_NE(draw(base, "secret", 1, 64).substr(0, 64), reference);
}

TEST_F(TranscriptRngTest, BuildingAnRngLeavesTheTranscriptAlone) {
    merlin::Transcript used = transcript("a");
    merlin::Transcript untouched = transcript("a");
    draw(used, "secret", 1);
    // Drawing from used must not have advanced it: its challenge still matches that of an
    // untouched copy.
    EXPECT_EQ(challenge_hex(used, "challenge", 32), challenge_hex(untouched, "challenge", 32));
}

TEST_F(TranscriptRngTest, SystemRandomnessGivesDistinctStreams) {
    const merlin::Transcript base = transcript("a");
    std::array<std::uint8_t, 32> first;
    std::array<std::uint8_t, 32> second;
    // finalize() with no bytes given takes system randomness, so two generators from the same
    // transcript disagree.
    base.build_rng().finalize().fill_bytes(first);
    base.build_rng().finalize().fill_bytes(second);
    EXPECT_NE(first, second);
}

TEST_F(TranscriptRngTest, SuccessiveDrawsDiffer) {
    std::array<std::uint8_t, 32> fresh{};
    // With fixed fresh bytes, the second fill still differs from the first, so each fill moves the
    // generator on.
    merlin::TranscriptRng rng = transcript("a").build_rng().finalize(fresh);
    std::array<std::uint8_t, 32> first;
    std::array<std::uint8_t, 32> second;
    rng.fill_bytes(first);
    rng.fill_bytes(second);
    EXPECT_NE(first, second);
}

}  // namespace
