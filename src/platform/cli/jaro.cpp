/*
 * Computes the Jaro similarity of two texts after decoding each into Unicode scalar values. The
 * result is returned as an exact fraction so that callers compare it without rounding.
 */
#include "platform/cli/jaro.h"

#include <algorithm>
#include <vector>

namespace cli {

namespace {

// Decodes by the lead byte alone and relies on the input being valid UTF-8; a sequence cut short
// by the end of the text keeps only the bits it has.
std::vector<char32_t> scalar_values(std::string_view valid_utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < valid_utf8.size();) {
        const auto lead = static_cast<unsigned char>(valid_utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t value = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
        for (std::size_t k = 1; k < length && i + k < valid_utf8.size(); ++k) {
            value = (value << 6) | (static_cast<unsigned char>(valid_utf8[i + k]) & 0x3Fu);
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

}  // namespace

Similarity jaro_similarity(std::string_view typed, std::string_view candidate) {
    const std::vector<char32_t> a = scalar_values(typed);
    const std::vector<char32_t> b = scalar_values(candidate);
    if (a.empty() || b.empty()) return {0, 1};

    const std::size_t longer = std::max(a.size(), b.size());
    // Two characters match only if their positions differ by at most max(len)/2 - 1. For example,
    // lengths 4 and 6 give a reach of 2, and a longest length of 3 or less gives 0.
    const std::size_t reach = longer / 2 >= 1 ? longer / 2 - 1 : 0;

    std::vector<bool> b_matched(b.size(), false);
    std::vector<char32_t> a_order;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t from = i >= reach ? i - reach : 0;
        const std::size_t to = std::min(b.size(), i + reach + 1);
        for (std::size_t j = from; j < to; ++j) {
            if (!b_matched[j] && b[j] == a[i]) {
                b_matched[j] = true;
                a_order.push_back(a[i]);
                break;
            }
        }
    }
    const auto m = static_cast<std::int64_t>(a_order.size());
    if (m == 0) return {0, 1};

    std::int64_t out_of_order = 0;
    std::size_t next = 0;
    // Walks b's matched characters left to right beside a's matches in a's order. Each mismatched
    // pair counts once, and half the count, rounded down, is the number of transpositions.
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!b_matched[j]) continue;
        if (b[j] != a_order[next]) ++out_of_order;
        ++next;
    }
    const std::int64_t t = out_of_order / 2;
    const auto len_a = static_cast<std::int64_t>(a.size());
    const auto len_b = static_cast<std::int64_t>(b.size());
    // (m/a + m/b + (m - t)/m) / 3 over the common denominator 3abm.
    return {m * m * len_b + m * m * len_a + (m - t) * len_a * len_b, 3 * len_a * len_b * m};
}

}  // namespace cli
