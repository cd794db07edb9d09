/*
 * Converts bytes to two lower-case hex digits each and back; decoding checks the length before any
 * digit, then each pair in turn.
 */
#include "platform/hex.h"

namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

bool hex_decode(std::string_view digits, std::span<std::uint8_t> out) {
    if (digits.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = digit_value(digits[2 * i]);
        const int low = digit_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // For "a7", high is 10 and low 7, giving 167; a bad pair returns false after the earlier
        // bytes of out were already written.
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}
