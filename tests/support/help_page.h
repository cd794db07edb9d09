// The help page, byte for byte, as the tool prints it with colour off.
#pragma once

#include <string>

namespace test_support {

// Tests compare this byte for byte with the tool's output, so any change to the wording, spacing
// or option columns must be made here too. The long option descriptions are split across string
// literals only in this source: the literals join with no "\n", so each description prints as one
// line.
inline const std::string kHelpPage =
    "Prints the two PUBLIC values your mask needs in order to claim this node as yours.\n"
    "\n"
    "Usage: tallyhook [OPTIONS] --mask <MASK>\n"
    "\n"
    "Options:\n"
    "      --mask <MASK>          Your mask's address (the one you created in the browser)\n"
    "      --key-file <KEY_FILE>  Where the node's vote key lives. Created with 0600 permissions "
    "if missing [default: /opt/velmorant/session.secret]\n"
    "      --rotate               Mint a NEW vote key even if one exists (use when replacing a "
    "machine)\n"
    "      --force                Rotate even though a node is RUNNING with this key. Only for "
    "someone who knows the node will be restarted and re-claimed: until then its votes count for "
    "nobody\n"
    "  -h, --help                 Print help\n"
    "\n"
    "Safety: rotating always keeps a dated 0600 backup of the previous key, and refuses to run "
    "while a node visible from here is using it. That check cannot see a node running inside a "
    "container when this is run from the host \xe2\x80\x94 the backup is what covers that case.\n";

}  // namespace test_support
