/*
 * check_mask_address either returns a key or refuses the text by writing a two-line message to
 * file descriptor 2 and throwing console::RunEnd with status 2, and these tests pin down both
 * outcomes. check() sends fd 2 to a temporary file for the call, restores it, then reads the file
 * back so each test can compare the exact text. The three accepted addresses, k1728, k42 and
 * kTwoByte42, must all decode to the key that vector_key decodes from hex.
 */
#include "mask.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "console.h"
#include "platform/hex.h"

namespace {

const std::string k1728 = "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREg";
const std::string k42 = "5EtiM9c2wCRoi1pZGTruhBTrDnJNdbp6atX6khkBm8E1B9Lg";
const std::string kTwoByte42 = "Zp3yTJh6Wfp5Pu4QRLCvuXpSPFbc95EK6EEugdkMs1HjEqYRX";
const std::string kSecondLine =
    "    it is the address you copied when you created your mask in the browser.\n";

// The key every accepted address must yield; hex_decode's result goes through EXPECT_TRUE so a bad
// literal fails the test instead of passing unnoticed.
MaskKey vector_key() {
    MaskKey key;
    EXPECT_TRUE(
        hex_decode("7d15e63915b4eb8abd79bf07b73939a119b4a611c90eddb931f871e25145c448", key));
    return key;
}

struct Outcome {
    std::optional<MaskKey> key;  // when accepted
    int status = -1;             // when refused
    std::string err;             // what reached fd 2
};

// Runs the check with fd 2 sent to a temporary file.
Outcome check(const std::string& text) {
    // tmpfile gives an anonymous file that is removed when closed; fd 2 is duplicated first so it
    // can be put back before the capture is read.
    std::FILE* capture = std::tmpfile();
    EXPECT_NE(capture, nullptr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    Outcome outcome;
    // A refusal arrives as console::RunEnd, so the key stays empty and status records the exit
    // code.
    try {
        outcome.key = check_mask_address(text);
    } catch (const console::RunEnd& end) {
        outcome.status = end.status;
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The writes left the file position at the end, so rewind before reading everything back in
    // 256-byte chunks.
    std::rewind(capture);
    char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, capture)) > 0) outcome.err.append(chunk, n);
    std::fclose(capture);
    return outcome;
}

TEST(Mask, AcceptsBothNetworksWithSurroundingWhiteSpace) {
    // Surrounding white space is trimmed, including Unicode spaces and line separators given as
    // UTF-8 bytes, and an accepted address writes nothing at all.
    const std::string accepted[] = {
        k1728,
        k42,
        kTwoByte42,
        "  " + k1728 + "\t\r\n",
        "\n" + k42 + " ",
        "\xC2\xA0" + k1728 + "\xE3\x80\x80",
        "\xE2\x80\xA8\xC2\x85" + k1728 + "\xE2\x80\x8A",
    };
    for (const auto& text : accepted) {
        const Outcome outcome = check(text);
        ASSERT_TRUE(outcome.key.has_value()) << text << outcome.err;
        EXPECT_EQ(*outcome.key, vector_key());
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(Mask, RefusesWhatDoesNotDecode) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each reason is the decoder's wording after a fixed prefix; white space is trimmed only at
    // the ends, so an inner space breaks decoding and empty or all-blank input fails on length.
    const Case cases[] = {
        {"\xE2\x80\x8B" + k1728, "Base 58 requirement is violated"},  // U+200B is no white space
        {k1728 + "\xEF\xBB\xBF", "Base 58 requirement is violated"},  // nor is U+FEFF
        {k1728.substr(0, 20) + " " + k1728.substr(20), "Base 58 requirement is violated"},
        {"", "Length is bad"},
        {" \t\n", "Length is bad"},
        {"1", "Length is bad"},
        {"KiKFVvydYDSVA2cuRFZHaMBWFQwgUYeseaPrPtqcVktPkmAiS", "Length is bad"},
        {"5JmNiwHzErwP5ppoSDRBXjkg7uaSFo41qWwequCu42W4Gut7hj1", "Invalid SS58 prefix byte."},
        {"5e3MP7meUMviLFSQtbP1CnXYoisYrLLBLejdDSKPcYbxJCSs",
         "Disallowed SS58 Address Format for this datatype."},
        {"rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREf", "Invalid checksum"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = check(c.text);
        EXPECT_FALSE(outcome.key.has_value()) << c.text;
        EXPECT_EQ(outcome.status, 2) << c.text;
        // Every refusal prints the same two lines, with only the reason changing.
        EXPECT_EQ(outcome.err,
                  "  x that does not look like a mask address: " + c.reason + "\n" + kSecondLine);
    }
}

TEST(Mask, RefusesOtherNetworksByNumber) {
    struct Case {
        std::string text;
        const char* format;
    };
    // A well-formed address of another format is refused by its number, and trimming still
    // applies, as the last case's leading space and trailing newline show.
    const Case cases[] = {
        {"13q1VUs6nyhH9Yq5E6uuqLJ15QJ2KuNEfPFauzjYKDFXMSMY", "0"},
        {"cEYQDFZSBoTWmoi1abqaMCcthEnxAMGswpavYt7snwEwo6aJz", "64"},
        {" rSvY4rEmF7DTrCgQFkbpayp9WwiRboTAGHhyKwDMNPueSHtwL\n", "1729"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = check(c.text);
        EXPECT_FALSE(outcome.key.has_value()) << c.text;
        EXPECT_EQ(outcome.status, 2) << c.text;
        EXPECT_EQ(outcome.err, std::string("  x that address belongs to another network (format ") +
                                   c.format + "), not to Velmorant.\n" + kSecondLine);
    }
}

}  // namespace
