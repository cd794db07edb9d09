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

// What a write that failed leaves of its file, so that no later run takes the file for whole.
enum class Leave {
    // Nothing: a partial copy would only mislead.
    nothing,
    // An empty file, which the next run refuses; nothing when it cannot be emptied.
    empty,
};

// Removes the file's entry if `path` still leads to it: the entry its links lead to, not a link
// on the way, and never an entry that another program has put there meanwhile.
void remove_if_still_at(const os::File& file, const std::string& path) {
    const auto real = os::real_path(path);
    const auto* entry = std::get_if<std::string>(&real);
    if (entry != nullptr && !file.check_still_at(*entry)) (void)os::remove_file(*entry);
}

// The one way the tool writes a file, once it is open: the bytes, the file and its new entry on
// disk, the path checked to still name the file, then the close. The first failure is the
// result, and the file is left as `leave` says. The entry sync and the check come while the file
// is still open, so that a failure there can still be undone under the file's lock.
std::optional<os::IoError> write_opened(const std::string& path, os::File& file,
                                        std::string_view bytes, bool new_entry, Leave leave) {
    auto failed = [&]() -> std::optional<os::IoError> {
        if (auto write_failed = file.write_all(bytes)) return write_failed;
        if (auto sync_failed = file.sync()) return sync_failed;
        if (new_entry) {
            if (auto entry_failed = sync_directory_of_new_file(path)) return entry_failed;
        }
        // A file removed or renamed meanwhile holds what no run will find at the path.
        if (auto moved = file.check_still_at(path)) return moved;
        return file.check_close();
    }();
    if (failed) {
        // Emptied through the descriptor, whatever name the file has now (best effort); a file
        // that cannot be emptied, or that must leave nothing, goes if the path still names it.
        const bool emptied = leave == Leave::empty && !file.clear();
        if (emptied) {
            (void)file.sync();
        } else {
            remove_if_still_at(file, path);
        }
    }
    return failed;
}

// A file that this run made and could not begin to write goes again, unless something else has
// begun on it: content is not this run's, and it stays. Called under the file's lock, so that no
// other run is writing the file meanwhile.
void unmake(const os::File& file, const std::string& path) {
    const auto size = file.size();
    if (const auto* bytes = std::get_if<std::uint64_t>(&size); bytes != nullptr && *bytes == 0) {
        remove_if_still_at(file, path);
    }
}

bool failed_with(const std::variant<os::File, os::IoError>& opened, int code) {
    const auto* error = std::get_if<os::IoError>(&opened);
    return error != nullptr && error->code() == code;
}

// The creation road's file, locked and empty: a new one, or an empty one that is already there.
// A link is followed, and one that points nowhere is made where it points.
std::variant<os::File, os::IoError> open_empty_locked(const std::string& path) {
    bool made = true;
    auto opened = os::File::create_new(path);
    if (failed_with(opened, EEXIST)) {
        made = false;
        opened = os::File::open_to_write(path);
        // Something is at the path that cannot be opened for want of a file: a link that points
        // nowhere, whose file is made where it points.
        if (failed_with(opened, ENOENT)) {
            made = true;
            opened = os::File::create_or_open(path);
        }
    }
    if (auto* error = std::get_if<os::IoError>(&opened)) return *error;
    os::File& file = std::get<os::File>(opened);

    // Another run writing the same key file now would leave one of the two reports wrong.
    if (auto failed = file.lock()) {
        // The file this run made may be removed only under its lock: another run may have opened
        // it meanwhile and be about to write it, and one that holds the lock is writing it. Had
        // at a second try, the lock serves for that alone: the run still fails.
        if (made && failed->code() != EWOULDBLOCK && !file.lock()) unmake(file, path);
        return *failed;
    }
    // Content here means the run was wrong to find no key file: it may be a key, and it stays.
    const auto size = file.size();
    if (const auto* error = std::get_if<os::IoError>(&size)) {
        if (made) unmake(file, path);
        return *error;
    }
    if (std::get<std::uint64_t>(size) > 0) return os::IoError::from_errno(EEXIST);
    return std::move(file);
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
    const bool new_only = mode == WriteMode::new_only;
    auto opened = new_only ? os::File::create_new(path) : open_empty_locked(path);
    if (auto* error = std::get_if<os::IoError>(&opened)) return *error;
    return write_opened(path, std::get<os::File>(opened), bytes, true,
                        new_only ? Leave::nothing : Leave::empty);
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

sr25519::KeyPair mint_new_key_file(const std::string& key_file) {
    return mint_with(key_file, [&](std::string_view key_text) {
        return write_secret_file(key_file, key_text, WriteMode::fill_empty);
    });
}

sr25519::KeyPair mint_over_backed_up_key(const std::string& key_file, os::File locked) {
    return mint_with(key_file, [&](std::string_view key_text) -> std::optional<os::IoError> {
        // A cut that fails changes nothing: the old key stays, and the backup holds it too.
        if (auto failed = locked.clear()) return failed;
        return write_opened(key_file, locked, key_text, false, Leave::empty);
    });
}
