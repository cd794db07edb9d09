#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct LossyCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST(Utf8, ToLossyReplacesEachMaximalSubpart) {
    const LossyCase cases[] = {
        {"empty", "", ""},
        {"ascii", "abc", "abc"},
        {"well-formed multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone FF between letters",
         "a\xFF"
         "b",
         "a" + kFffd + "b"},
        {"three-byte sequence cut short", "\xE2\x82", kFffd},
        {"four-byte sequence cut short", "\xF0\x9F\x98", kFffd},
        {"two invalid bytes", "\xFF\xFE", repeat(kFffd, 2)},
        {"encoded surrogate", "\xED\xA0\x80", repeat(kFffd, 3)},
        {"above U+10FFFF", "\xF4\x90\x80\x80", repeat(kFffd, 4)},
        {"overlong two-byte", "\xC0\xAF", repeat(kFffd, 2)},
        {"overlong three-byte", "\xE0\x80\xAF", repeat(kFffd, 3)},
        {"lone continuation", "\x80", kFffd},
        {"cut short then ascii",
         "\xE2\x82"
         "a",
         kFffd + "a"},
        {"cut short then new lead", "\xE2\x82\xE2\x82\xAC", kFffd + "\xE2\x82\xAC"},
        {"F5 lead", "\xF5\x80", repeat(kFffd, 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::to_lossy(c.bytes), c.text) << c.name;
        // The output is always well-formed; the input is exactly when nothing was replaced.
        EXPECT_TRUE(utf8::is_valid(utf8::to_lossy(c.bytes))) << c.name;
        EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.text) << c.name;
    }
}

TEST(Utf8, IsValidBoundaries) {
    EXPECT_TRUE(utf8::is_valid("\xED\x9F\xBF"));      // U+D7FF
    EXPECT_TRUE(utf8::is_valid("\xEE\x80\x80"));      // U+E000
    EXPECT_TRUE(utf8::is_valid("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    EXPECT_TRUE(utf8::is_valid(std::string("a\0b", 3)));
    EXPECT_FALSE(utf8::is_valid("\xED\xBF\xBF"));      // U+DFFF
    EXPECT_FALSE(utf8::is_valid("\xF0\x8F\xBF\xBF"));  // overlong U+FFFF
    EXPECT_FALSE(utf8::is_valid("\xC1\xBF"));
}

struct TrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
};

TEST(Utf8, TrimRemovesWhiteSpaceAtBothEnds) {
    const std::string all_white_space =
        "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83"
        "\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A"
        "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
    const TrimCase cases[] = {
        {"nothing to trim", "abc", "abc"},
        {"empty", "", ""},
        {"ascii around", " \t\r\nabc\n\r\t ", "abc"},
        {"inside kept", "  a b\tc  ", "a b\tc"},
        {"all 25 on both sides", all_white_space + "abc" + all_white_space, "abc"},
        {"white space only", all_white_space, ""},
        {"no-break and ideographic space",
         "\xC2\xA0"
         "abc\xE3\x80\x80",
         "abc"},
        {"zero width space kept",
         "\xE2\x80\x8B"
         "abc\xE2\x80\x8B",
         "\xE2\x80\x8B"
         "abc\xE2\x80\x8B"},
        {"BOM kept",
         "\xEF\xBB\xBF"
         "abc\xEF\xBB\xBF",
         "\xEF\xBB\xBF"
         "abc\xEF\xBB\xBF"},
        {"U+180E kept",
         "\xE1\xA0\x8E"
         "a",
         "\xE1\xA0\x8E"
         "a"},
        {"non-ASCII content kept", " \xC3\xA9\xE2\x80\x80", "\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::trim_white_space(c.text), c.trimmed) << c.name;
}

}  // namespace
