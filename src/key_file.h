// The vote-key file: reusing its key, minting a new one, and the one way the tool writes a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "key_state.h"
#include "platform/os.h"
#include "platform/sr25519.h"

enum class WriteMode {
    // A new file. Anything at the path, a link included, makes the open fail (os error 17) and
    // stays untouched; a file that the write made and could not finish is removed again.
    new_only,
    // A new file, or an empty one; a link is followed. It is locked while it is written, and a
    // lock held elsewhere fails the write (os error 11); content found there stays untouched (os
    // error 17). A write that fails once it has begun leaves the file empty; a file that this
    // run made and could not begin to write is removed again.
    fill_empty,
};

// Creates the missing parent directories, then opens the file as `mode` says and writes it in
// place: the bytes, the file and every directory entry made for it synced, and the path checked
// to still name the file, all before the file is closed.
std::optional<os::IoError> write_secret_file(const std::string& path, std::string_view bytes,
                                             WriteMode mode);

// The run's existence test: whether anything is at the key file's path. A query that fails
// for any reason but absence ends the run with status 2 before anything is written.
bool key_file_exists(const std::string& key_file);

struct VoteKey {
    sr25519::KeyPair key_pair;
    KeyState state;
};

// The reuse road: the key pair of the key text in the file, or the run ends with status 2.
sr25519::KeyPair load_vote_key(const std::string& key_file);

// A fresh key pair whose key text goes where no key is: a new key file, or an empty one
// (`fill_empty`). A failed write ends the run with status 2.
sr25519::KeyPair mint_new_key_file(const std::string& key_file);

// A fresh key pair whose key text replaces the whole content of the key file that `locked`
// holds open and locked, once a backup holds its old key; the lock goes when this returns. A
// failed write leaves the file empty and ends the run with status 2.
sr25519::KeyPair mint_over_backed_up_key(const std::string& key_file, os::File locked);
