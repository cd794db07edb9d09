#include "key_file.h"

#include <cerrno>
#include <string>

#include "console.h"
#include "platform/secret_text.h"
#include "platform/secret_uri.h"
#include "platform/utf8.h"

namespace {

// The path without its last component, trailing "/" aside; a "." counts as a component, so that
// the parent of "x/." is "x" and making "x/./k"'s parent exist creates x. nullopt when there is
// no parent at all ("/", "").
std::optional<std::string> parent_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent.empty() ? "/" : parent);
}

// Syncs the directory that holds a new entry at `path`, so that the entry survives a power cut.
std::optional<os::IoError> sync_parent_of(std::string_view path) {
    const std::optional<std::string> parent = parent_of(path);
    if (!parent) return std::nullopt;
    return os::sync_directory(parent->empty() ? "." : *parent);
}

// Through a dangling link the file was made where the link points, not beside the link; when
// that place cannot be found, the new entry cannot be made sure of, and that is the error.
std::optional<os::IoError> sync_directory_of_new_file(const std::string& path) {
    const auto link = os::is_symbolic_link(path);
    if (const auto* error = std::get_if<os::IoError>(&link)) return *error;
    if (!std::get<bool>(link)) return sync_parent_of(path);
    const auto real = os::real_path(path);
    if (const auto* error = std::get_if<os::IoError>(&real)) return *error;
    return sync_parent_of(std::get<std::string>(real));
}

// Creates `dir` and, when a directory on the way is missing, its parents first, top down; the
// entry of each directory made is synced.
std::optional<os::IoError> make_directory_exist(const std::string& dir) {
    int error = os::make_directory(dir);
    if (error == ENOENT) {
        const std::optional<std::string> parent = parent_of(dir);
        if (!parent) return os::IoError::fixed(os::kTreeExhausted);
        if (!parent->empty()) {
            if (auto failed = make_directory_exist(*parent)) return failed;
        }
        error = os::make_directory(dir);
    }
    if (error == 0) return sync_parent_of(dir);
    if (os::is_directory(dir)) return std::nullopt;
    return os::IoError::from_errno(error);
}

// Why a key text that names no seed and no phrase is refused, without quoting it.
std::string_view seedless_reason(std::string_view trimmed) {
    return trimmed.empty() ? "EmptyKeyText" : "MissingSeedBeforePath";
}

}  // namespace

std::optional<os::IoError> write_secret_file(const std::string& path, std::string_view bytes,
                                             WriteMode mode) {
    if (const std::optional<std::string> parent = parent_of(path); parent && !parent->empty()) {
        if (auto failed = make_directory_exist(*parent)) return failed;
    }
    const os::OpenMode open_mode = mode == WriteMode::replace    ? os::OpenMode::truncate
                                   : mode == WriteMode::new_only ? os::OpenMode::exclusive
                                                                 : os::OpenMode::fill_empty;
    const os::FileWrite written = os::write_file(path, bytes, open_mode);
    if (written.error) return written.error;
    if (!written.created) return std::nullopt;
    return sync_directory_of_new_file(path);
}

bool key_file_exists(const std::string& key_file) {
    const os::Existence answer = os::query_existence(key_file);
    if (answer.error) {
        console::fail(console::kStatusError,
                      {"  x cannot read " + key_file + ": " + answer.error->text()});
    }
    return answer.exists;
}

sr25519::KeyPair load_vote_key(const std::string& key_file) {
    SecretText content;
    if (auto failed = os::read_whole_file(key_file, content.str())) {
        console::fail(console::kStatusError, {"  x cannot read " + key_file + ": " + failed->text()});
    }
    if (!utf8::is_valid(content.str())) {
        console::fail(console::kStatusError,
                      {"  x cannot read " + key_file + ": " + std::string(os::kNotUtf8)});
    }

    const std::string_view trimmed = utf8::trim_white_space(content.str());
    const auto refuse = [&](std::string_view reason) {
        console::fail(console::kStatusError,
                      {"  x " + key_file + " does not contain a usable key: " + std::string(reason),
                       "    re-run with --rotate to mint a fresh one."});
    };
    if (trimmed.empty() || trimmed.front() == '/') refuse(seedless_reason(trimmed));

    // A soft derivation step draws a fresh nonce.
    auto result = console::drawing_randomness(
        [&] { return secret_uri::key_pair_from_secret_uri(trimmed, std::nullopt); });
    if (auto* error = std::get_if<secret_uri::SecretUriError>(&result)) {
        refuse(secret_uri::describe(*error));
    }
    return std::move(std::get<sr25519::KeyPair>(result));
}

sr25519::KeyPair mint_vote_key(const std::string& key_file, WriteMode mode) {
    sr25519::GeneratedKeyPair generated =
        console::drawing_randomness([] { return sr25519::generate_key_pair(); });

    // "0x", 64 lower-case digits, "\n": 67 bytes, built in place so no unwiped copy is left.
    SecretText key_text;
    key_text.str().reserve(67);
    key_text.str() += "0x";
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::uint8_t byte : generated.seed) {
        key_text.str() += kDigits[byte >> 4];
        key_text.str() += kDigits[byte & 0x0f];
    }
    key_text.str() += '\n';

    if (auto failed = write_secret_file(key_file, key_text.str(), mode)) {
        console::fail(console::kStatusError, {"  x cannot write " + key_file + ": " + failed->text()});
    }
    return std::move(generated.key_pair);
}
