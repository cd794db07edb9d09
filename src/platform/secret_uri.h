// Secret-key URI text, the form in which a key file holds a key: a phrase part (a hex seed or a
// BIP-39 mnemonic phrase), then derivation steps ("//name" hard, "/name" soft), then optionally
// "///" and a password. Errors carry names and byte positions only, never the text itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sr25519.h"

namespace secret_uri {

enum class SyntaxErrorKind {
    InvalidCharacterInPhrase,
    InvalidCharacterInPass,
    MissingCharacterInHardPath,
    MissingCharacterInSoftPath,
};

struct SecretUriSyntaxError {
    SyntaxErrorKind kind;
    std::size_t position;  // in bytes, from the start of the text
};

enum class ErrorKind { InvalidFormat, InvalidPhrase, InvalidSeed };

struct SecretUriError {
    ErrorKind kind;
    SecretUriSyntaxError syntax;  // meaningful for InvalidFormat only
};

// "InvalidPhrase", "InvalidSeed", or e.g. "InvalidFormat: InvalidCharacterInPhrase at byte 66".
// Names and a position only: no character of the key text.
std::string describe(const SecretUriError& error);

struct Step {
    bool hard;
    std::string_view name;
};

// The text split by the grammar; every view points into the text.
struct ParsedUri {
    std::string_view phrase;
    std::vector<Step> steps;
    std::optional<std::string_view> password;
};

std::variant<ParsedUri, SecretUriSyntaxError> parse(std::string_view text);

// The chain code of a step's name. A name that reads as an unsigned 64-bit decimal number (digits
// with an optional leading "+") gives its 8 little-endian bytes. Every other name, "+" alone and
// numbers above 2^64 - 1 among them, is text: its UTF-8 bytes after a compact length prefix. More
// than 32 encoded bytes are replaced by their 32-byte BLAKE2b digest; fewer are padded with zeros.
sr25519::ChainCode chain_code_for(std::string_view name);

// The key pair that the text names. The grammar is checked over the whole text before the seed,
// so a text with both a syntax error and a faulty seed gives InvalidFormat. A given
// `password_override` replaces the text's password; a password changes only a mnemonic's seed.
// A soft step draws fresh bytes and throws os::RandomSourceError when the random source fails.
std::variant<sr25519::KeyPair, SecretUriError> key_pair_from_secret_uri(
    std::string_view text, std::optional<std::string_view> password_override);

}  // namespace secret_uri
