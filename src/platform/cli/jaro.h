// Jaro similarity of two texts over Unicode scalar values, for suggesting a long option.
#pragma once

#include <cstdint>
#include <string_view>

namespace cli {

// The similarity (m/a + m/b + (m - t)/m) / 3 kept as an exact fraction, so that the threshold
// and ties are decided without rounding.
struct Similarity {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    double value() const {
        return static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    friend bool operator<(const Similarity& x, const Similarity& y) {
        return x.numerator * y.denominator < y.numerator * x.denominator;
    }
    // Strictly above 0.7.
    bool above_threshold() const { return numerator * 10 > denominator * 7; }
};

// Both texts must be valid UTF-8.
Similarity jaro_similarity(std::string_view typed, std::string_view candidate);

}  // namespace cli
