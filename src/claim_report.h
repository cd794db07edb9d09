// The bind message, its proof, and the report the user pastes from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "key_state.h"
#include "mask.h"
#include "platform/sr25519.h"

inline constexpr std::string_view NODE_BIND_TAG = "ovw-gusg-lsws-o7";

using BindMessage = std::array<std::uint8_t, 48>;

BindMessage build_bind_message(const MaskKey& mask_key);

// The proof; a failing random source is an internal failure (status 101).
sr25519::Signature sign_bind_message(const sr25519::KeyPair& vote_key, const BindMessage& message);

// Line 4 tells what the key road did (`state`), not what it was asked to do.
void print_claim_report(const std::string& key_file, KeyState state, const MaskKey& mask_key,
                        const sr25519::PublicKey& vote_key, const sr25519::Signature& proof);
