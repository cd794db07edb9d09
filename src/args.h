// The tool's command line: its declaration for the parser and the parsed values.
#pragma once

#include <string>
#include <string_view>

#include "platform/cli/command.h"

struct Args {
    std::string mask;      // SS58 text exactly as typed; trimmed and decoded by the mask check
    std::string key_file;  // the key-file path exactly as typed, never made absolute
    bool rotate;
    bool force;
};

inline constexpr std::string_view DEFAULT_KEY_FILE = "/opt/velmorant/session.secret";

// The flags' default text, made on first use and kept for the life of the process.
const std::string& default_false();

// The whole declaration; every call returns the same one.
cli::Command build_cli();

// Parses the process's arguments. A help request or a command-line error is printed here and
// ends the run (console::RunEnd with status 0 or 2); otherwise every field is filled.
Args parse_args(int argc, char** argv);
