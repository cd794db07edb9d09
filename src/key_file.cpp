#include "key_file.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "console.h"
#include "platform/path.h"
#include "platform/secret_text.h"
#include "platform/secret_uri.h"
#include "platform/utf8.h"

namespace {

// Syncs the directory that holds a new entry at `path`, so that the entry survives a power cut.
std::optional<os::IoError> sync_parent_of(std::string_view path) {
    const std::string_view directory = split_path(path).directory;
    return os::sync_directory(directory.empty() ? "." : std::string(directory));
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
std::optional<os::IoError> make_directory_exist(std::string_view dir) {
    const std::string path(dir);
    int error = os::make_directory(path);
    if (error == ENOENT) {
        const PathParts parts = split_path(dir);
        if (parts.name.empty()) return os::IoError::fixed(os::kTreeExhausted);
        if (!parts.directory.empty()) {
            if (auto failed = make_directory_exist(parts.directory)) return failed;
        }
        error = os::make_directory(path);
    }
    if (error == 0) return sync_parent_of(dir);
    // mkdir fails for a directory that is there already; whether one is there is told as in the
    // existence test, so a query that cannot tell is the error rather than mkdir's EEXIST.
    const os::Existence there = os::query_existence(path);
    if (there.error) return there.error;
    if (there.is_directory) return std::nullopt;
    return os::IoError::from_errno(error);
}

// The bytes on disk through `file`, then the new entry at `new_entry` if one was made, then the
// close: the first failure is the result. The entry is synced while the file is still open, so
// that a failure there can still be undone under the file's lock.
std::optional<os::IoError> write_through(os::File& file, std::string_view bytes,
                                         const std::string* new_entry) {
    if (auto failed = file.write_all(bytes)) return failed;
    if (auto failed = file.sync()) return failed;
    if (new_entry != nullptr) {
        if (auto failed = sync_directory_of_new_file(*new_entry)) return failed;
    }
    return file.check_close();
}

// A key that did not reach the disk whole, or whose entry may not have, must not be reused by the
// next run as if a run had shown it: the file is emptied, which the next run refuses. Best effort.
void empty_after_failed_write(os::File& file) {
    if (!file.clear()) (void)file.sync();
}

std::optional<os::IoError> fill_empty_file(const std::string& path, std::string_view bytes) {
    auto opened = os::File::create_or_open(path);
    if (auto* error = std::get_if<os::IoError>(&opened)) return *error;
    os::File& file = std::get<os::File>(opened);
    // Another run writing the same key file now would leave one of the two reports wrong.
    if (auto failed = file.lock()) return failed;
    // Content here means the run was wrong to find no key file: it may be a key, and it stays.
    const auto size = file.size();
    if (const auto* error = std::get_if<os::IoError>(&size)) return *error;
    if (std::get<std::uint64_t>(size) > 0) return os::IoError::from_errno(EEXIST);

    auto failed = write_through(file, bytes, &path);
    if (failed) empty_after_failed_write(file);
    return failed;
}

std::optional<os::IoError> create_new_file(const std::string& path, std::string_view bytes) {
    auto opened = os::File::create_new(path);
    if (auto* error = std::get_if<os::IoError>(&opened)) return *error;
    auto failed = write_through(std::get<os::File>(opened), bytes, &path);
    // The file is this run's own, made as new: a partial copy would only mislead.
    if (failed) (void)os::remove_file(path);
    return failed;
}

// Why a key text that names no seed and no phrase is refused, without quoting it.
std::string_view seedless_reason(std::string_view trimmed) {
    return trimmed.empty() ? "EmptyKeyText" : "MissingSeedBeforePath";
}

// Draws a fresh key pair and hands its key text to `write`; a failed write ends the run.
template <class Write>
sr25519::KeyPair mint_with(const std::string& key_file, Write&& write) {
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

    if (auto failed = write(std::string_view(key_text.str()))) {
        console::fail(console::kStatusError, {"  x cannot write " + key_file + ": " + failed->text()});
    }
    return std::move(generated.key_pair);
}

}  // namespace

std::optional<os::IoError> write_secret_file(const std::string& path, std::string_view bytes,
                                             WriteMode mode) {
    if (const std::string_view parent = split_path(path).directory; !parent.empty()) {
        if (auto failed = make_directory_exist(parent)) return failed;
    }
    switch (mode) {
        case WriteMode::new_only:
            return create_new_file(path, bytes);
        case WriteMode::fill_empty:
            return fill_empty_file(path, bytes);
    }
    return os::IoError::from_errno(EINVAL);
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

sr25519::KeyPair mint_vote_key(const std::string& key_file) {
    return mint_with(key_file, [&](std::string_view key_text) {
        return write_secret_file(key_file, key_text, WriteMode::fill_empty);
    });
}

sr25519::KeyPair mint_vote_key(const std::string& key_file, os::File& locked) {
    return mint_with(key_file, [&](std::string_view key_text) {
        auto failed = locked.clear();
        if (!failed) failed = write_through(locked, key_text, nullptr);
        if (failed) empty_after_failed_write(locked);
        return failed;
    });
}
