/*
 * Tests how secret_uri turns key texts into sr25519 key pairs. A text is a 0x hex seed or a
 * mnemonic phrase, then "//" hard and "/" soft derivation steps, then a "///" password. A shared
 * corpus pairs each text with the public key in hex or describe()'s error text. One test checks
 * those outcomes, and another checks that no error description carries any part of the text.
 * Further tests cover how parse splits a text and how chain_code_for encodes a step name.
 */
#include "platform/secret_uri.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

using secret_uri::describe;
using secret_uri::key_pair_from_secret_uri;

const std::string kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const std::string kSeedText = "0x" + kSeedHex;
const std::string kSeedKey = "44a996beb1eef7bdcab976ab6d2ca26104834164ecf28fb375600576fcc6eb0f";
const std::string kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
const std::string kPhraseKey = "625e25364c7b68e0a83065ccb40afed43f8fe933e669b24f3d69a57eddb3b715";
// The public key of kPhrase with the password "trezor", as the corpus rows that use it show.
const std::string kTrezorKey = "3a45873c717b2c6caf905f17d99219483c7ebfdbe3874e753363b0fe5b1da762";

// The char is passed to toupper as unsigned char, since a negative value would be undefined for
// toupper.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

struct Case {
    const char* what;
    std::string text;
    // Comparing one string covers both a key pair and an error.
    std::string outcome;  // the public key in hex, or the describe() text of the error
    // With nullopt the password written in the text, if any, is used.
    std::optional<std::string> password_override = std::nullopt;
};

// Returns the public key in hex on success, or describe()'s text on error, to match Case::outcome.
std::string outcome_of(const Case& c) {
    auto result = key_pair_from_secret_uri(c.text, c.password_override);
    if (const auto* error = std::get_if<secret_uri::SecretUriError>(&result)) {
        return describe(*error);
    }
    return hex_encode(std::get<sr25519::KeyPair>(result).public_key());
}

// Built once as a function-local static and shared by both corpus tests.
const std::vector<Case>& corpus() {
    // kSeedText is 66 bytes, "0x" plus 64 digits, which fixes the error positions: the line feed
    // after it is byte 66, and a trailing "/" leaves a character missing at 67, "//" at 68.
    // "//node/" ends at 73, and in "///pw\nmore" the line feed is byte 71. Up to two "0x" prefixes
    // are taken, and "0X" is none, so that text is read as a phrase. Syntax errors win over a bad
    // seed or phrase. An override replaces any password in the text, and an empty one means no
    // password.
    static const std::vector<Case> cases = {
        // Hex seeds; a password is read and ignored.
        {"hex seed", kSeedText, kSeedKey},
        {"hex seed, password", kSeedText + "///ignored", kSeedKey},
        {"hex seed, empty password", kSeedText + "///", kSeedKey},
        {"hex seed, override", kSeedText, kSeedKey, "ignored"},
        {"hex seed upper case", "0x" + upper(kSeedHex), kSeedKey},
        {"hex seed, 0x twice", "0x0x" + kSeedHex, kSeedKey},
        {"hex seed, hard step", kSeedText + "//node",
         "90cbb39f1628b673b144fe2db31da34b77b8cde4a9ee40dea172600c786bfb20"},
        {"hex seed, 0x three times", "0x0x0x" + kSeedHex, "InvalidSeed"},
        {"62 digits", "0x" + kSeedHex.substr(0, 62), "InvalidSeed"},
        {"63 digits", "0x" + kSeedHex.substr(0, 63), "InvalidSeed"},
        {"65 digits", kSeedText + "a", "InvalidSeed"},
        {"66 digits", kSeedText + "ab", "InvalidSeed"},
        {"no digits", "0x", "InvalidSeed"},
        {"not a hex digit", "0x" + kSeedHex.substr(0, 63) + "g", "InvalidSeed"},
        {"space before a step", kSeedText + " //node", "InvalidSeed"},
        {"upper-case X", "0X" + kSeedHex, "InvalidPhrase"},
        // Mnemonic phrases: the password changes the seed.
        {"phrase", kPhrase, kPhraseKey},
        {"phrase, empty password", kPhrase + "///", kPhraseKey},
        {"phrase, password", kPhrase + "///trezor", kTrezorKey},
        {"phrase, override", kPhrase, kTrezorKey, "trezor"},
        {"phrase, override replaces", kPhrase + "///other", kTrezorKey, "trezor"},
        {"phrase, empty override", kPhrase + "///trezor", kPhraseKey, ""},
        {"phrase, hard step", kPhrase + "//node",
         "14de485f50c1bacb149e996c5df00868c0f3c2b131d0ba36904c0ccdf8798c48"},
        {"phrase, soft step", kPhrase + "/soft",
         "6860418651801d8d685088e87c731414c5326bec3730d3c0c49a74aaeb66d57a"},
        {"phrase, numbered steps", kPhrase + "//node/7//x",
         "d475842c74c5af17063a1f6903f8ddaf0b679cf7a001626029bf7c8a4c12fa62"},
        {"phrase, long name", kPhrase + "//a-name-that-is-longer-than-thirty-two-bytes",
         "fe5c4a2839697e68ea4e65360278677794d4cfaadd2569a9c20af97df6313510"},
        {"bad checksum",
         "legal winner thank year wave sausage worth useful legal winner thank year",
         "InvalidPhrase"},
        {"13 words", kPhrase + " legal", "InvalidPhrase"},
        {"upper case", upper(kPhrase), "InvalidPhrase"},
        {"digits", "1234 5678", "InvalidPhrase"},
        // Syntax errors, found over the whole text before the seed is looked at.
        {"two key texts", kSeedText + "\n" + kSeedText,
         "InvalidFormat: InvalidCharacterInPhrase at byte 66"},
        {"byte-order mark", "\xef\xbb\xbf" + kSeedText,
         "InvalidFormat: InvalidCharacterInPhrase at byte 0"},
        {"trailing /", kSeedText + "/", "InvalidFormat: MissingCharacterInSoftPath at byte 67"},
        {"trailing //", kSeedText + "//", "InvalidFormat: MissingCharacterInHardPath at byte 68"},
        {"step, trailing /", kSeedText + "//node/",
         "InvalidFormat: MissingCharacterInSoftPath at byte 73"},
        {"step, trailing //", kSeedText + "/node//",
         "InvalidFormat: MissingCharacterInHardPath at byte 73"},
        {"text after the password", kSeedText + "///pw\nmore",
         "InvalidFormat: InvalidCharacterInPass at byte 71"},
        {"tab between words", "legal\twinner thank year wave sausage worth useful legal winner",
         "InvalidFormat: InvalidCharacterInPhrase at byte 5"},
        {"non-ASCII letter", "l\xc3\xa9gal winner",
         "InvalidFormat: InvalidCharacterInPhrase at byte 1"},
        {"bad seed and a syntax error", "0x1234\nfoo",
         "InvalidFormat: InvalidCharacterInPhrase at byte 6"},
        {"bad phrase and a syntax error", "abandon//",
         "InvalidFormat: MissingCharacterInHardPath at byte 9"},
        // A name runs to the next "/", so a line feed inside it is no syntax error.
        {"line feed in a name", "0x1234//a\nb", "InvalidSeed"},
    };
    return cases;
}

TEST(SecretUri, KeyTextsGiveTheirKeyOrError) {
    for (const Case& c : corpus()) {
        EXPECT_EQ(outcome_of(c), c.outcome) << c.what;
    }
}

// Takes every fixed word out of a description; what is left is what the key text could have
// put there.
std::string strip_fixed_names(std::string text) {
    // The fixed names are removed one after another; what can remain is position digits and
    // anything copied from the key text.
    static const char* const kFixed[] = {
        "InvalidFormat: ",
        "InvalidCharacterInPhrase",
        "InvalidCharacterInPass",
        "MissingCharacterInHardPath",
        "MissingCharacterInSoftPath",
        " at byte ",
        "InvalidPhrase",
        "InvalidSeed",
    };
    for (std::string_view fixed : kFixed) {
        // find starts again from the front after each erase, so every copy of the name goes.
        for (auto at = text.find(fixed); at != std::string::npos; at = text.find(fixed)) {
            text.erase(at, fixed.size());
        }
    }
    return text;
}

TEST(SecretUri, DescriptionsHoldNothingOfTheKeyText) {
    for (const Case& c : corpus()) {
        auto result = key_pair_from_secret_uri(c.text, c.password_override);
        const auto* error = std::get_if<secret_uri::SecretUriError>(&result);
        if (error == nullptr) continue;
        // Beyond the fixed names only an InvalidFormat's position may remain, and that is a
        // count of bytes, not a part of the text.
        std::string rest = strip_fixed_names(describe(*error));
        // An InvalidFormat leaves exactly its position in decimal, which is checked and then
        // cleared.
        if (error->kind == secret_uri::ErrorKind::InvalidFormat) {
            EXPECT_EQ(rest, std::to_string(error->syntax.position)) << c.what;
            rest.clear();
        }
        EXPECT_EQ(rest, "") << c.what;
        // This runs only when rest is non-empty, so only after the check above has already failed.
        // It then reports each two-byte piece of rest that also appears in the key text.
        for (std::size_t i = 0; i + 2 <= rest.size(); ++i) {
            EXPECT_EQ(c.text.find(rest.substr(i, 2)), std::string::npos) << c.what;
        }
    }
}

TEST(SecretUri, SplitsStepsAndPassword) {
    // Steps are hard x, soft y and hard 7; the first "///" takes everything after it as the
    // password.
    const auto parsed = secret_uri::parse("abc//x/y//7///p/w//");
    ASSERT_TRUE(std::holds_alternative<secret_uri::ParsedUri>(parsed));
    const auto& uri = std::get<secret_uri::ParsedUri>(parsed);
    EXPECT_EQ(uri.phrase, "abc");
    ASSERT_EQ(uri.steps.size(), 3U);
    EXPECT_TRUE(uri.steps[0].hard);
    EXPECT_EQ(uri.steps[0].name, "x");
    EXPECT_FALSE(uri.steps[1].hard);
    EXPECT_EQ(uri.steps[1].name, "y");
    EXPECT_TRUE(uri.steps[2].hard);
    EXPECT_EQ(uri.steps[2].name, "7");
    // "///" always starts the password, and the password may hold "/".
    EXPECT_EQ(uri.password, "p/w//");
}

// A name that reads as an unsigned 64-bit number, with an optional "+" and leading zeros, becomes
// eight little-endian bytes, so "256" gives 00 01. Anything else is text, including one past the
// maximum and "-1". Text is a compact length, then its bytes: "node" is 4 bytes, 4 << 2 = 16, so
// 10 then 6e6f6465.
TEST(SecretUri, ChainCodeOfANumberOrAText) {
    struct ChainCase {
        std::string name;
        std::string chain_code;  // hex; shorter than 64 digits means zero-padded
    };
    const std::string max_u64 = "18446744073709551615";
    const std::vector<ChainCase> cases = {
        {"7", "07"},
        {"+7", "07"},
        {"007", "07"},
        {"0", ""},
        {"256", "0001"},
        {max_u64, "ffffffffffffffff"},
        // Not numbers, so text: compact length, then the bytes.
        {"18446744073709551616", "503138343436373434303733373039353531363136"},
        {"+", "042b"},
        {"-1", "082d31"},
        {"7a", "083761"},
        {"node", "106e6f6465"},
        // 31 bytes of text encode to exactly 32 and are kept; 32 bytes are hashed.
        {std::string(31, 'a'), "7c" + hex_encode(std::vector<std::uint8_t>(31, 'a'))},
        {std::string(32, 'a'), "75ad2af4378b683f716ddf82fef713e873c85a6376ce2acf71d04f79e221a068"},
        // 64 bytes take a two-byte length prefix.
        {std::string(64, 'b'), "ff22c52df3d8a2236ffbc15aa05ac1e87964afa6126092b451fd1b35c2ffc7d3"},
    };
    for (std::size_t row = 0; row < cases.size(); ++row) {
        std::string expected = cases[row].chain_code;
        // Chain codes are 32 bytes, so the expected hex is filled out with '0' digits to 64.
        expected.resize(64, '0');
        // Compared without printing: a chain code is made from part of a key text.
        EXPECT_TRUE(hex_encode(secret_uri::chain_code_for(cases[row].name)) == expected)
            << "row " << row;
    }
}

}  // namespace
