// The rotation road: the running-node guard, the warning, the dated backup, then a new key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "key_file.h"
#include "platform/os.h"

// "{key file's directory}/{file name}.bak-{seconds}", formed from the text as typed.
std::string backup_path_for(std::string_view key_file, std::uint64_t seconds);

struct NoBackup {};
struct BackupMade {
    std::string path;
    // The key file the backup was read from, still open and locked, so that the file the new key
    // is written over is the one whose old key the backup holds.
    os::File key_file;
};
using BackupOutcome = std::variant<NoBackup, BackupMade, os::IoError>;

// Locks the key file and copies it to a new dated file beside it; prints nothing.
BackupOutcome backup_key_file(const std::string& key_file);

// Refuses (status 3) while a node runs with the key file unless forced; otherwise warns, backs
// up the old key and mints a new one.
VoteKey rotate_vote_key(const std::string& key_file, bool force);
