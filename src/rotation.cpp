#include "rotation.h"

#include <string>

#include "console.h"
#include "key_file.h"
#include "node_guard.h"
#include "platform/path.h"
#include "platform/secret_text.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kChangedWhileRead = "the key file changed while it was read";

[[noreturn]] void refuse_to_overwrite(const os::IoError& error) {
    console::fail(console::kStatusError, {"  x cannot back up the existing key (" + error.text() +
                                              ") — refusing to overwrite it."});
}

}  // namespace

std::string backup_path_for(std::string_view key_file, std::uint64_t seconds) {
    const PathParts parts = split_path(key_file);
    const std::string backup_name = std::string(parts.name) + ".bak-" + std::to_string(seconds);
    if (parts.directory.empty()) return backup_name;
    if (parts.directory.back() == '/') return std::string(parts.directory) + backup_name;
    return std::string(parts.directory) + "/" + backup_name;
}

std::variant<std::string, os::IoError> backup_key_file(const std::string& key_file, os::File& key) {
    const std::string path = backup_path_for(key_file, os::unix_seconds());
    const auto size = key.size();
    if (const auto* error = std::get_if<os::IoError>(&size)) return *error;
    SecretText content;
    if (auto failed = key.read_all(content.str())) return *failed;
    // Cut short by the file system or by another program: such a copy does not keep the key.
    if (content.str().size() < std::get<std::uint64_t>(size)) {
        return os::IoError::fixed(kChangedWhileRead);
    }
    if (!utf8::is_valid(content.str())) return os::IoError::fixed(os::kNotUtf8);

    if (auto failed = write_secret_file(path, content.str(), WriteMode::new_only)) return *failed;
    return path;
}

VoteKey rotate_vote_key(const std::string& key_file, bool force) {
    const bool running = node_running_with_key(key_file);
    if (running && !force) {
        console::fail(
            console::kStatusRefused,
            {"",
             "  x REFUSING: a node is RUNNING right now with " + key_file + ".",
             "    Rotating would replace the key that node is signing with, and this file is",
             "    overwritten in place. On a node that already serves in the committee that",
             "    means it stops being credited until it is restarted AND re-claimed.",
             "",
             "    If this really is a machine you are replacing: stop the node, run this again.",
             "    If you know exactly what you are doing: re-run with --force.",
             "",
             "    (This check only sees processes visible from here. Run from outside a",
             "     container against a key file inside it, it cannot warn you — the backup can.)",
             ""});
    }

    console::out_line({});
    console::out_line({"  ! about to replace the vote key in ", key_file, "."});
    console::out_line(
        {"    ORDER MATTERS: restart the node with the new key FIRST, send the claim after."});
    if (running) {
        console::out_line(
            {"    (a node IS running with this key — you passed --force, so it will go mute"});
        console::out_line({"     until you restart it and its new claim is accepted.)"});
    }

    // The key file may have gone since the run looked: then there is nothing to keep, and a file
    // that turns up again is kept. A query that cannot tell is a failed backup, never a reason to
    // overwrite the key unkept.
    const os::Existence answer = os::query_existence(key_file);
    if (answer.error) refuse_to_overwrite(*answer.error);
    if (!answer.exists) return {mint_new_key_file(key_file), KeyState::created};

    // Locked from before its old key is read until the new key is on disk: a second run that
    // copied the file while this one rewrites it would keep an empty backup and show a key that
    // this run then overwrites.
    auto opened = os::File::open_to_rewrite(key_file);
    if (const auto* error = std::get_if<os::IoError>(&opened)) refuse_to_overwrite(*error);
    os::File key = std::move(std::get<os::File>(opened));
    if (auto failed = key.lock()) refuse_to_overwrite(*failed);

    const auto backup = backup_key_file(key_file, key);
    if (const auto* error = std::get_if<os::IoError>(&backup)) refuse_to_overwrite(*error);
    console::out_line({"    a copy of the old key is kept at ", std::get<std::string>(backup)});
    return {mint_over_backed_up_key(key_file, std::move(key)), KeyState::minted};
}
