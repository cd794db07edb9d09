// The rotation's warning and its backup failure line, byte for byte, for both test suites.
#pragma once

#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> rotation_warning(const std::string& key_file, bool running) {
    std::vector<std::string> lines = {
        "", "  ! about to replace the vote key in " + key_file + ".",
        "    ORDER MATTERS: restart the node with the new key FIRST, send the claim after."};
    if (running) {
        lines.push_back(
            "    (a node IS running with this key — you passed --force, so it will go mute");
        lines.push_back("     until you restart it and its new claim is accepted.)");
    }
    return lines;
}

inline std::string backup_failure_line(const std::string& error) {
    return "  x cannot back up the existing key (" + error + ") — refusing to overwrite it.";
}

// The lines as printed: each ended by "\n".
inline std::string printed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The warning as a rotation prints it when no node runs with the key file.
inline std::string printed_warning(const std::string& key_file) {
    return printed(rotation_warning(key_file, false));
}

}  // namespace test_support
