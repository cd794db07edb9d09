// The rotation road: the running-node guard, the warning, the dated backup, then a new key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/os.h"
#include "platform/sr25519.h"

// "{key file's directory}/{file name}.bak-{seconds}", formed from the text as typed.
std::string backup_path_for(std::string_view key_file, std::uint64_t seconds);

struct NoBackup {};
struct BackupMade {
    std::string path;
};
using BackupOutcome = std::variant<NoBackup, BackupMade, os::IoError>;

// Copies the key file to a new dated file beside it; prints nothing.
BackupOutcome backup_key_file(const std::string& key_file);

// Refuses (status 3) while a node runs with the key file unless forced; otherwise warns, backs
// up the old key and mints a new one.
sr25519::KeyPair rotate_vote_key(const std::string& key_file, bool force);
