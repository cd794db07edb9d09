// One whole run of the tool for a mask and a key file, as the fault and lock suites make it.
#pragma once

#include <string>

#include "support/runner.h"

namespace test_support {

inline constexpr const char* kMask = "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREg";
// A key text as the tool writes it, standing for the key a rotation replaces.
inline const std::string kOldKey =
    "0x9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\n";

inline RunResult claim(const std::string& key_file, bool rotate, RunOptions options = {}) {
    options.args = {"--mask", kMask, "--key-file", key_file};
    if (rotate) options.args.push_back("--rotate");
    return run(options);
}

}  // namespace test_support
