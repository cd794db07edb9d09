#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>

namespace utf8 {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `pos`, or 0 when none starts there. `consumed` is
// then the length of the maximal subpart: the lead byte and the continuation bytes that could
// still have belonged to a well-formed sequence (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    consumed = 1;
    if (lead < 0x80) return 1;

    std::size_t length;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) second_low = 0xA0;   // overlong forms
        if (lead == 0xED) second_high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) second_low = 0x90;   // overlong forms
        if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // a continuation byte, C0, C1 or F5 to FF: never part of a sequence
    }

    for (std::size_t k = 1; k < length; ++k) {
        if (pos + k >= s.size()) return 0;
        const std::uint8_t b = byte(pos + k);
        const std::uint8_t low = k == 1 ? second_low : 0x80;
        const std::uint8_t high = k == 1 ? second_high : 0xBF;
        if (b < low || b > high) return 0;
        consumed = k + 1;
    }
    return length;
}

// The code point of the well-formed sequence s[pos, pos + length).
char32_t code_point(std::string_view s, std::size_t pos, std::size_t length) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(s[i]));
    };
    if (length == 1) return byte(pos);
    static constexpr char32_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t cp = byte(pos) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(pos + k) & 0x3F);
    return cp;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    std::size_t consumed;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = sequence_at(bytes, pos, consumed);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string to_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t consumed;
    std::size_t run_start = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t length = sequence_at(bytes, pos, consumed);
        if (length != 0) {
            pos += length;
            continue;
        }
        text.append(bytes.substr(run_start, pos - run_start));
        text.append(kReplacement);
        pos += consumed;
        run_start = pos;
    }
    text.append(bytes.substr(run_start));
    return text;
}

std::string_view trim_white_space(std::string_view valid_utf8) {
    std::string_view s = valid_utf8;
    std::size_t consumed;
    while (!s.empty()) {
        const std::size_t length = sequence_at(s, 0, consumed);
        if (length == 0 || !is_white_space(code_point(s, 0, length))) break;
        s.remove_prefix(length);
    }
    while (!s.empty()) {
        // Back over continuation bytes to the start of the last character.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const std::size_t length = sequence_at(s, start, consumed);
        if (length != s.size() - start || !is_white_space(code_point(s, start, length))) break;
        s.remove_suffix(length);
    }
    return s;
}

}  // namespace utf8
