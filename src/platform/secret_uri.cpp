/*
 * Turns secret-key URI text into an sr25519 key pair in three stages. parse splits the text into
 * views for the phrase, steps and password, seed_from_phrase_part makes a seed from hex or through
 * bip39, and key_pair_from_secret_uri applies each step's chain code in order. Seeds and chain
 * codes are wiped on every way out.
 */
#include "platform/secret_uri.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>

#include "platform/bip39.h"
#include "platform/hex.h"

namespace secret_uri {

namespace {

constexpr std::string_view kHexPrefix = "0x";

// Wipes a buffer when the scope ends, also when a derivation step throws.
class WipeOnExit {
  public:
    // Holds only a pointer and a size, so the buffer must outlive the guard; each guard is
    // declared just after the buffer it wipes, and is therefore destroyed first.
    WipeOnExit(void* data, std::size_t size) : data_(data), size_(size) {}
    ~WipeOnExit() { sodium_memzero(data_, size_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    void* data_;
    std::size_t size_;
};

// Only ASCII letters, digits and space, so the phrase ends at the first other byte: a '/' starts
// the steps, and any other byte is a syntax error.
bool is_phrase_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

std::string_view syntax_name(SyntaxErrorKind kind) {
    switch (kind) {
        case SyntaxErrorKind::InvalidCharacterInPhrase:
            return "InvalidCharacterInPhrase";
        case SyntaxErrorKind::InvalidCharacterInPass:
            return "InvalidCharacterInPass";
        case SyntaxErrorKind::MissingCharacterInHardPath:
            return "MissingCharacterInHardPath";
        case SyntaxErrorKind::MissingCharacterInSoftPath:
            return "MissingCharacterInSoftPath";
    }
    return "InvalidCharacter";
}

// Decimal digits with an optional leading "+", no overflow; anything else is not a number.
std::optional<std::uint64_t> parse_u64(std::string_view name) {
    if (name.starts_with('+')) name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit fits only while value <= (UINT64_MAX - digit) / 10:
        // "18446744073709551615" passes, and "18446744073709551616" fails at its last digit, so it
        // becomes text.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

void append_little_endian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> 8 * i));
}

// The compact length prefix: two low bits tell its size (1, 2 or 4 bytes, or a count of bytes).
void append_compact_length(std::vector<std::uint8_t>& out, std::uint64_t length) {
    // The length shifted left two bits carries the mode in its low bits: 5 gives the single byte
    // 20, and 64 gives 257, written as the bytes 1 and 1.
    if (length < (1U << 6)) {
        append_little_endian(out, length << 2, 1);
    } else if (length < (1U << 14)) {
        append_little_endian(out, length << 2 | 1, 2);
    } else if (length < (1U << 30)) {
        append_little_endian(out, length << 2 | 2, 4);
    } else {
        // From 2^30 up, a byte (size - 4) << 2 | 3 comes first, then the length in the fewest
        // bytes from 4 to 8: 2^32 gives 7 and five bytes.
        std::size_t size = 4;
        while (size < 8 && (length >> 8 * size) != 0) ++size;
        out.push_back(static_cast<std::uint8_t>((size - 4) << 2 | 3));
        append_little_endian(out, length, size);
    }
}

// The seed of the phrase part, or the error of its form.
std::optional<ErrorKind> seed_from_phrase_part(std::string_view phrase, std::string_view password,
                                               sr25519::Seed& seed) {
    // A hex seed ignores the password. One more "0x" after the first is also skipped, and
    // hex_decode must accept the rest, or the result is InvalidSeed.
    if (phrase.starts_with(kHexPrefix)) {
        std::string_view digits = phrase.substr(kHexPrefix.size());
        if (digits.starts_with(kHexPrefix)) digits.remove_prefix(kHexPrefix.size());
        if (!hex_decode(digits, seed)) return ErrorKind::InvalidSeed;
        return std::nullopt;
    }
    // Anything not starting with "0x" goes to bip39 with the password; any failure there surfaces
    // only as InvalidPhrase.
    if (!bip39::seed_from_phrase(phrase, password, seed)) return ErrorKind::InvalidPhrase;
    return std::nullopt;
}

}  // namespace

std::string describe(const SecretUriError& error) {
    switch (error.kind) {
        case ErrorKind::InvalidPhrase:
            return "InvalidPhrase";
        case ErrorKind::InvalidSeed:
            return "InvalidSeed";
        case ErrorKind::InvalidFormat:
            break;
    }
    std::string text = "InvalidFormat: ";
    text += syntax_name(error.syntax.kind);
    text += " at byte ";
    text += std::to_string(error.syntax.position);
    return text;
}

std::variant<ParsedUri, SecretUriSyntaxError> parse(std::string_view text) {
    ParsedUri parsed;
    std::size_t pos = 0;
    while (pos < text.size() && is_phrase_character(text[pos])) ++pos;
    parsed.phrase = text.substr(0, pos);

    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        // A password runs to the next newline or to the end and may hold '/'. A newline that ends
        // it is rejected on the next pass as InvalidCharacterInPass.
        if (rest.starts_with("///")) {
            const std::size_t start = pos + 3;
            const std::size_t end = std::min(text.find('\n', start), text.size());
            parsed.password = text.substr(start, end - start);
            pos = end;
        } else if (rest.starts_with('/')) {
            // A name runs up to the next '/', so "abc//x/1///pw" gives the phrase "abc", the hard
            // step "x", the soft step "1" and the password "pw".
            const bool hard = rest.starts_with("//");
            const std::size_t start = pos + (hard ? 2 : 1);
            // A name cannot be empty unless the text ends here: "///" and "//" are taken above.
            if (start == text.size()) {
                // The position is the text's length, so "abc//" fails at byte 5.
                return SecretUriSyntaxError{hard ? SyntaxErrorKind::MissingCharacterInHardPath
                                                 : SyntaxErrorKind::MissingCharacterInSoftPath,
                                            text.size()};
            }
            const std::size_t end = std::min(text.find('/', start), text.size());
            parsed.steps.push_back(Step{hard, text.substr(start, end - start)});
            pos = end;
        } else {
            // Reached right after the phrase or at a newline after a password: "ab-c" fails at
            // byte 2 with InvalidCharacterInPhrase.
            return SecretUriSyntaxError{parsed.password ? SyntaxErrorKind::InvalidCharacterInPass
                                                        : SyntaxErrorKind::InvalidCharacterInPhrase,
                                        pos};
        }
    }
    return parsed;
}

sr25519::ChainCode chain_code_for(std::string_view name) {
    sr25519::ChainCode chain_code{};
    // "42" and "+42" both put 42 in the first byte; the remaining bytes stay zero from the
    // initializer.
    if (const auto number = parse_u64(name)) {
        for (std::size_t i = 0; i < 8; ++i) {
            chain_code[i] = static_cast<std::uint8_t>(*number >> 8 * i);
        }
        return chain_code;
    }

    std::vector<std::uint8_t> encoded;
    encoded.reserve(name.size() + 9);
    append_compact_length(encoded, name.size());
    encoded.insert(encoded.end(), name.begin(), name.end());
    // "ab" encodes as 8, 'a', 'b' and is copied with zero padding. A 31-byte name encodes to
    // exactly 32 bytes and is still copied; one byte more is hashed.
    if (encoded.size() > chain_code.size()) {
        crypto_generichash_blake2b(chain_code.data(), chain_code.size(), encoded.data(),
                                   encoded.size(), nullptr, 0);
    } else {
        std::copy(encoded.begin(), encoded.end(), chain_code.begin());
    }
    sodium_memzero(encoded.data(), encoded.size());
    return chain_code;
}

std::variant<sr25519::KeyPair, SecretUriError> key_pair_from_secret_uri(
    std::string_view text, std::optional<std::string_view> password_override) {
    auto parsed = parse(text);
    if (const auto* syntax = std::get_if<SecretUriSyntaxError>(&parsed)) {
        return SecretUriError{ErrorKind::InvalidFormat, *syntax};
    }
    const ParsedUri& uri = std::get<ParsedUri>(parsed);
    // The override wins even when it is empty; otherwise the text's own password is used, and then
    // no password at all.
    const std::string_view password = password_override.value_or(uri.password.value_or(""));

    sr25519::Seed seed{};
    const WipeOnExit wipe_seed(seed.data(), seed.size());
    if (const auto error = seed_from_phrase_part(uri.phrase, password, seed)) {
        return SecretUriError{*error, {}};
    }

    sr25519::KeyPair key_pair = sr25519::KeyPair::from_seed(seed);
    // Each step derives from the previous result, left to right. Move-assignment wipes the
    // replaced temporary's secret, and each chain code is wiped as its iteration ends.
    for (const Step& step : uri.steps) {
        sr25519::ChainCode chain_code = chain_code_for(step.name);
        const WipeOnExit wipe_chain_code(chain_code.data(), chain_code.size());
        key_pair = step.hard ? key_pair.derive_hard(chain_code) : key_pair.derive_soft(chain_code);
    }
    return key_pair;
}

}  // namespace secret_uri
