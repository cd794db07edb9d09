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

// Copies what `key` holds (the key file, open and locked) to a new dated file beside the key
// file: the backup's path, or why none was made. Prints nothing.
std::variant<std::string, os::IoError> backup_key_file(const std::string& key_file, os::File& key);

// Refuses (status 3) while a node runs with the key file unless forced; otherwise warns, backs
// up the old key and mints a new one.
VoteKey rotate_vote_key(const std::string& key_file, bool force);
