// SS58 address text: Base58 (Bitcoin alphabet) of the prefix bytes, the 32-byte key and a
// two-byte BLAKE2b checksum; and the process-wide default network prefix.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

enum class AddressError {
    NotBase58,
    WrongLength,
    PrefixByteOutOfRange,
    ReservedPrefix,
    ChecksumMismatch,
};

// The text the user reads for each refusal.
std::string_view address_error_text(AddressError error);

struct DecodedAddress {
    std::array<std::uint8_t, 32> key;
    std::uint16_t prefix;
};

// Checks in a fixed order (Base58, length, prefix byte, reserved prefix, checksum); the first
// that fails is the error.
std::variant<DecodedAddress, AddressError> decode_address(std::string_view text);

// Uses the low 14 bits of `prefix`: one prefix byte below 64, two from 64 on.
std::string encode_address(const std::array<std::uint8_t, 32>& key, std::uint16_t prefix);

// 42 until set.
void set_default_address_format(std::uint16_t prefix);
std::uint16_t default_address_format();
