// Lower-case hexadecimal text of bytes, and the decoding that a hex seed needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Two digits a byte from "0123456789abcdef", high four bits first; no prefix, no separators.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Decodes exactly out.size() bytes from 2 * out.size() digits of either case; false otherwise.
bool hex_decode(std::string_view digits, std::span<std::uint8_t> out);
