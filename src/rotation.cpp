#include "rotation.h"

#include <string>

#include "console.h"
#include "key_file.h"
#include "node_guard.h"
#include "platform/secret_text.h"
#include "platform/utf8.h"

namespace {

bool is_dot_component_end(std::string_view text) { return text == "." || text.ends_with("/."); }

// The path as the file system reads it: trailing "/" and "." components do not count.
std::string_view without_trailing_separators(std::string_view path) {
    for (;;) {
        if (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        } else if (path.size() > 1 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    return path;
}

}  // namespace

std::string backup_path_for(std::string_view key_file, std::uint64_t seconds) {
    const std::string_view path = without_trailing_separators(key_file);
    const std::size_t slash = path.rfind('/');
    const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string backup_name = std::string(file_name) + ".bak-" + std::to_string(seconds);

    std::string_view dir = path.substr(0, path.size() - file_name.size());
    // A doubled "/" or a "." component before the name is dropped; a leading "/" or "." stays.
    for (;;) {
        if (dir.size() > 1 && dir.back() == '/') {
            dir.remove_suffix(1);
        } else if (dir.size() > 1 && is_dot_component_end(dir)) {
            dir.remove_suffix(1);
        } else {
            break;
        }
    }
    if (dir.empty()) return backup_name;
    if (dir.back() == '/') return std::string(dir) + backup_name;
    return std::string(dir) + "/" + backup_name;
}

BackupOutcome backup_key_file(const std::string& key_file) {
    // The key file may have gone since the run looked: then there is nothing to keep. A query
    // that cannot tell is a failed backup, never a reason to overwrite the key unkept.
    const os::Existence answer = os::query_existence(key_file);
    if (answer.error) return *answer.error;
    if (!answer.exists) return NoBackup{};

    const std::string path = backup_path_for(key_file, os::unix_seconds());

    SecretText content;
    if (auto failed = os::read_whole_file(key_file, content.str())) return *failed;
    if (!utf8::is_valid(content.str())) return os::IoError::fixed(os::kNotUtf8);

    if (auto failed = write_secret_file(path, content.str(), WriteMode::new_only)) return *failed;
    return BackupMade{path};
}

sr25519::KeyPair rotate_vote_key(const std::string& key_file, bool force) {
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

    const BackupOutcome outcome = backup_key_file(key_file);
    if (const auto* failed = std::get_if<os::IoError>(&outcome)) {
        console::fail(console::kStatusError, {"  x cannot back up the existing key (" +
                                                  failed->text() + ") — refusing to overwrite it."});
    }
    const auto* made = std::get_if<BackupMade>(&outcome);
    if (made != nullptr) console::out_line({"    a copy of the old key is kept at ", made->path});
    // Only a key that a backup holds may be overwritten; one that was gone at the re-test and
    // turns up again is kept.
    return mint_vote_key(key_file, made != nullptr ? WriteMode::replace : WriteMode::fresh);
}
