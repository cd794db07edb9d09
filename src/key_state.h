// What the key road did, which the report's key-state line tells.
#pragma once

enum class KeyState { created, minted, reused };
