/*
 * Checks the BIP39 code against known data: the English word list's exact text and order, lookups
 * by exact spelling, decoding a phrase to entropy under the checksum and word-count rules,
 * PBKDF2-HMAC-SHA512 output, and the seed derived from a phrase and a password. Expected values
 * are compared as hex through same_hex, so a failure message never prints the bytes. The
 * table-driven tests tag each failure with its row or inputs instead.
 */
#include "platform/bip39.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/hex.h"

namespace {

// Compares without printing the bytes: they stand for key material, which no output shows.
bool same_hex(std::span<const std::uint8_t> bytes, std::string_view hex) {
    // The expected strings are lower case, the form hex_encode must return for a match.
    return hex_encode(bytes) == hex;
}

// Each of the `times` copies is followed by one space, so repeat_word("abandon", 11, "about")
// gives a 12-word phrase.
std::string repeat_word(const std::string& word, int times, const std::string& last) {
    std::string phrase;
    for (int i = 0; i < times; ++i) phrase += word + " ";
    return phrase + last;
}

TEST(Bip39WordList, IsTheStandardEnglishListInByteOrder) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    const std::string_view text = bip39::english_word_list_text;
    // The digest covers the whole text, line endings included, so any edit, reordering or
    // line-ending change to the list alters it.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size());
    EXPECT_EQ(hex_encode(digest),
              "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");

    const auto words = bip39::english_words();
    std::string joined;
    for (std::string_view word : words) {
        ASSERT_FALSE(word.empty());
        joined.append(word).append("\n");
    }
    // joined ends every word with "\n", so equality also rules out blank lines and a missing final
    // newline.
    EXPECT_EQ(joined, text);  // nothing lost or merged when the text was split
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    // is_sorted accepts equal neighbours, so this check is what rules out duplicates.
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
}

TEST(Bip39WordList, LooksUpExactSpellingsOnly) {
    EXPECT_EQ(bip39::word_index("abandon"), 0);
    EXPECT_EQ(bip39::word_index("ability"), 1);
    // Indexes are zero-based: "zoo" at 2047 makes 2048 words, 11 bits per word.
    EXPECT_EQ(bip39::word_index("legal"), 1019);
    EXPECT_EQ(bip39::word_index("zoo"), 2047);
    // None of these is trimmed or case-folded; a prefix, a longer word and surrounding spaces all
    // miss.
    for (std::string_view absent : {"", "abando", "abandons", "Abandon", "zoo ", " zoo", "zzz"}) {
        EXPECT_EQ(bip39::word_index(absent), std::nullopt) << "'" << absent << "'";
    }
}

TEST(Bip39Entropy, AcceptsValidPhrasesAndRejectsTheRest) {
    struct Case {
        std::string phrase;
        const char* entropy;  // nullptr: rejected
    };
    const std::string legal12 =
        "legal winner thank year wave sausage worth useful legal winner thank yellow";
    // Each word carries 11 bits: 12 words make 132 bits, that is 16 bytes of entropy plus a 4-bit
    // checksum. In the same way 15, 18, 21 and 24 words give 20, 24, 28 and 32 bytes, and each
    // size appears below.
    const std::vector<Case> cases = {
        {repeat_word("abandon", 11, "about"), "00000000000000000000000000000000"},
        {legal12, "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f"},
        {"letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
         "80808080808080808080808080808080"},
        {repeat_word("zoo", 11, "wrong"), "ffffffffffffffffffffffffffffffff"},
        {"absurd avoid scissors anxiety gather lottery category door army half long cage "
         "bachelor another fatal",
         "0102030405060708090a0b0c0d0e0f1011121314"},
        {"legal winner thank year wave sausage worth useful legal winner thank year wave "
         "sausage worth useful legal will",
         "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f"},
        {"absurd avoid scissors anxiety gather lottery category door army half long cage "
         "bachelor another expect people blade school educate curtain shop",
         "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c"},
        {repeat_word("abandon", 23, "art"),
         "0000000000000000000000000000000000000000000000000000000000000000"},
        {repeat_word("zoo", 23, "vote"),
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
        // Spaces between and around the words do not count.
        {"  legal winner  thank year wave sausage worth useful legal winner thank   yellow ",
         "7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f"},
        // Checksum fails: all-zero entropy with the last word of another phrase.
        {repeat_word("abandon", 11, "abandon"), nullptr},
        {repeat_word("abandon", 11, "zoo"), nullptr},
        {repeat_word("abandon", 23, "about"), nullptr},
        // Word counts that no entropy size gives.
        {repeat_word("abandon", 10, "about"), nullptr},
        {repeat_word("abandon", 12, "about"), nullptr},
        {repeat_word("abandon", 26, "art"), nullptr},
        {repeat_word("abandon", 100, "about"), nullptr},
        {"", nullptr},
        {"   ", nullptr},
        // Only the exact lower-case spelling, and only spaces separate words.
        {"LEGAL WINNER THANK YEAR WAVE SAUSAGE WORTH USEFUL LEGAL WINNER THANK YELLOW", nullptr},
        {"Legal winner thank year wave sausage worth useful legal winner thank yellow", nullptr},
        {"legal\twinner thank year wave sausage worth useful legal winner thank yellow", nullptr},
        {"legal winner thank year wave sausage worth useful legal winner thank yello", nullptr},
    };
    // The row index in each message points to the failing case.
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const Case& c = cases[row];
        bip39::Entropy entropy;
        const bool accepted = bip39::entropy_from_phrase(c.phrase, entropy);
        if (c.entropy == nullptr) {
            EXPECT_FALSE(accepted) << "row " << row;
        } else {
            ASSERT_TRUE(accepted) << "row " << row;
            EXPECT_TRUE(same_hex(entropy.bytes(), c.entropy)) << "row " << row;
        }
    }
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Pbkdf2HmacSha512, MatchesPublishedVectors) {
    struct Case {
        std::string_view password;
        std::string_view salt;
        std::uint32_t iterations;
        std::size_t size;
        const char* derived;
    };
    const Case cases[] = {
        {"password", "salt", 1, 64,
         "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bf"
         "e943c08f050235d7d68b1da55e63f73b60a57fce"},
        {"password", "salt", 2, 64,
         "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce"
         "4fef5a82be67335c77a6068e04112754f27ccf4e"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 64,
         "8c0511f4c6e597c6ac6315d8f0362e225f3c501495ba23b868c005174dc4ee71115b59f9e60cd9532fa33e0f"
         "75aefe30225c583a186cd82bd4daea9724a3d3b8"},
        // Longer than one block: the second block and a partial copy of it.
        {"password", "salt", 2, 100,
         "e1d9c16aa681708a45f5c7c4e215ceb66e011a2e9f0040713f18aefdb866d53cf76cab2868a39b9f7840edce"
         "4fef5a82be67335c77a6068e04112754f27ccf4e473e311ad827b68945f4e2dddb204c78e40e2495141e411c"
         "d272d020640d673cd34aa29f"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> derived(c.size);
        // The output vector's size sets how many bytes are derived.
        bip39::pbkdf2_hmac_sha512(bytes_of(c.password), bytes_of(c.salt), c.iterations, derived);
        EXPECT_TRUE(same_hex(derived, c.derived)) << c.iterations << " iterations, " << c.size;
    }
}

TEST(Bip39Seed, IsDerivedFromTheEntropyAndThePassword) {
    const std::string phrase =
        "legal winner thank year wave sausage worth useful legal winner thank yellow";
    // The seed is filled only when seed_from_phrase returns true.
    bip39::Seed seed{};
    ASSERT_TRUE(bip39::seed_from_phrase(phrase, "", seed));
    EXPECT_TRUE(same_hex(seed, "6fa2796b0071cac425d8a7851038318c2c37dcebfe4bae73197ce93e75909bd2"));
    ASSERT_TRUE(bip39::seed_from_phrase(phrase, "trezor", seed));
    EXPECT_TRUE(same_hex(seed, "773b49fdb9d8f465d4f2fc2772e907746eccdaf8fe8fe2640710fe64b10220ee"));

    // The words' spacing is not part of the seed: only the entropy is.
    ASSERT_TRUE(bip39::seed_from_phrase("  " + phrase + "  ", "trezor", seed));
    EXPECT_TRUE(same_hex(seed, "773b49fdb9d8f465d4f2fc2772e907746eccdaf8fe8fe2640710fe64b10220ee"));

    bip39::Seed untouched{};
    // Prefilling with 0xa5 shows whether a rejected phrase wrote anything at all, zeroes included.
    untouched.fill(0xa5);
    EXPECT_FALSE(bip39::seed_from_phrase(repeat_word("abandon", 11, "zoo"), "", untouched));
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](auto b) { return b == 0xa5; }));
}

}  // namespace
