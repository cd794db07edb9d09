// The mask: the user's account address, checked once before anything else of the run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t NETWORK_PREFIX = 1728;
inline constexpr std::uint16_t GENERIC_PREFIX = 42;

using MaskKey = std::array<std::uint8_t, 32>;

// The key of the address in `mask_text` (trimmed of white space). An address that does not
// decode, or that belongs to another network, is refused: two lines on standard error, status 2.
MaskKey check_mask_address(std::string_view mask_text);
