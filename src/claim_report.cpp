/*
 * Makes the claim: a 48-byte bind message with the fixed tag first and the mask key after it, a
 * proof that is the vote key's signature over that message, and the report the user pastes both
 * values from. main calls these in order: build, sign, print.
 */
#include "claim_report.h"

#include <algorithm>

#include "console.h"
#include "platform/hex.h"
#include "platform/os.h"
#include "platform/ss58.h"

BindMessage build_bind_message(const MaskKey& mask_key) {
    // Value-initialised, so any byte that neither copy writes stays zero.
    BindMessage message{};
    std::copy(NODE_BIND_TAG.begin(), NODE_BIND_TAG.end(), message.begin());
    // The key starts right after the tag, at offset NODE_BIND_TAG.size(), which is 16 for this
    // tag.
    std::copy(mask_key.begin(), mask_key.end(), message.begin() + NODE_BIND_TAG.size());
    return message;
}

sr25519::Signature sign_bind_message(const sr25519::KeyPair& vote_key, const BindMessage& message) {
    // A RandomSourceError from signing becomes an internal failure (status 101) instead of
    // escaping to main.
    return console::drawing_randomness([&] { return sr25519::sign_message(vote_key, message); });
}

void print_claim_report(const std::string& key_file, KeyState state, const MaskKey& mask_key,
                        const sr25519::PublicKey& vote_key, const sr25519::Signature& proof) {
    using console::out_line;
    out_line({});
    out_line({"  ── claiming this node for your mask ──────────────────────"});
    out_line({});
    // Lists every KeyState and has no default, so a new state left unhandled draws a compiler
    // warning and is not passed over silently.
    switch (state) {
        case KeyState::created:
            out_line({"  * created this node's vote key at ", key_file, " (only root can read it)."});
            break;
        case KeyState::minted:
            out_line({"  * minted a NEW vote key at ", key_file,
                      " (the previous one is backed up beside it)."});
            break;
        case KeyState::reused:
            out_line({"  * this node already had a vote key; reusing it."});
            break;
    }
    out_line({});
    out_line({"  BOTH VALUES BELOW ARE PUBLIC. Paste them anywhere without fear: they are useless"});
    out_line({"  to anyone else, because the second one only works for YOUR mask and no other."});
    out_line({"  Nothing secret is printed here, and this tool never asks for your seed phrase."});
    out_line({});
    // The mask is shown re-encoded in the default address format that main sets, not as the user
    // typed it.
    out_line({"  mask       ", encode_address(mask_key, default_address_format())});
    // Both the key and the proof are hex with a 0x prefix.
    out_line({"  vote key   0x", hex_encode(vote_key)});
    out_line({"  proof      0x", hex_encode(proof)});
    out_line({});
    out_line({"  Next: open your panel, paste those two values, and your mask signs the claim there."});
    out_line({"  For a mask that has never spent anything, that signature costs no fee."});
    out_line({});
    out_line({"  Then make the node USE this key, if it is not already:"});
    // key_file is quoted exactly as typed, so a relative path only works from the same directory.
    out_line({"    add   --vote-as-file ", key_file, "   to the service and restart it."});
    out_line({});
    out_line({"  This records that the work is yours. It is not payment: service is paid inside the"});
    out_line({"  committee, and the committee is entered through reputation you earn."});
    out_line({});
}
