// One whole run of the tool for a mask and a key file, and what its report shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/runner.h"

namespace test_support {

inline constexpr const char* kMask = "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREg";
// A key text as the tool writes it, standing for the key a rotation replaces.
inline const std::string kOldKey =
    "0x9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60\n";

inline const std::vector<std::string> kNoFlags = {};
inline const std::vector<std::string> kRotate = {"--rotate"};

// The options of a run for the mask and `key_file`, with `flags` (such as --rotate) after them.
RunOptions claim_options(const std::string& key_file, const std::vector<std::string>& flags,
                         RunOptions options = {});

RunResult claim(const std::string& key_file, const std::vector<std::string>& flags = kNoFlags,
                RunOptions options = {});

// The claim report that ends a run's standard output: its 22 lines and the two values it shows.
struct Report {
    std::vector<std::string> lines;
    std::string vote_key_hex;
    std::string proof_hex;
};
// Fails the test unless exactly `lines_before` lines (a warning, a note) stand before the report.
Report parse_report(const std::string& out, std::size_t lines_before = 0);

// The vote key that a key text as the tool writes it stands for, in hex as a report shows it.
std::string vote_key_of(const std::string& key_text);

}  // namespace test_support
