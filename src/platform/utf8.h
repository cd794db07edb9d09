// UTF-8 text as the tool meets it: validation, lossy conversion of bytes from outside (command
// lines of other processes), and trimming of Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

// The bytes with each maximal ill-formed subsequence replaced by one U+FFFD ("substitution of
// maximal subparts"); well-formed runs are copied unchanged.
std::string to_lossy(std::string_view bytes);

// The text without leading and trailing White_Space code points (the 25 of Unicode's
// PropList); anything else, U+200B and U+FEFF included, is kept.
std::string_view trim_white_space(std::string_view valid_utf8);

}  // namespace utf8
