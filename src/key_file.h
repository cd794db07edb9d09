// The vote-key file: reusing its key, minting a new one, and the one way the tool writes a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/os.h"
#include "platform/sr25519.h"

enum class WriteMode {
    replace,   // create or truncate; an existing file keeps its mode, a link is followed
    new_only,  // create as a new file; anything at the path makes the open fail
    // Create where the run found nothing; a link is followed. A file that turns up there with
    // content makes the open fail (os error 17) and keeps its content: it may be a key.
    fresh,
};

// Creates the missing parent directories, then opens, writes, syncs and closes the file in place;
// every directory entry it made is synced as well.
std::optional<os::IoError> write_secret_file(const std::string& path, std::string_view bytes,
                                             WriteMode mode);

// The run's existence test: whether anything is at the key file's path. A query that fails
// for any reason but absence ends the run with status 2 before anything is written.
bool key_file_exists(const std::string& key_file);

// The reuse road: the key pair of the key text in the file, or the run ends with status 2.
sr25519::KeyPair load_vote_key(const std::string& key_file);

// A fresh key pair whose key text is written to the key file in `mode` (`replace` once a backup
// holds the old key, else `fresh`), or the run ends with status 2.
sr25519::KeyPair mint_vote_key(const std::string& key_file, WriteMode mode);
