// The running-node guard: is some process in the process table started with this key file after
// the node program's option --vote-as-file? Only a yes or no; it prints nothing and never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Scans "/proc". Matches the key-file text byte for byte, as typed, against the value of
// "--vote-as-file VALUE" or "--vote-as-file=VALUE" in each process's arguments.
bool node_running_with_key(std::string_view key_file);

// The same scan over another directory laid out like /proc (for tests).
bool node_running_with_key(std::string_view key_file, const char* proc_dir);

// A cmdline buffer cut at every NUL (k NULs give k + 1 texts, empty ones kept), each run
// made text with its ill-formed UTF-8 replaced by U+FFFD.
std::vector<std::string> split_cmdline(std::string_view buffer);
