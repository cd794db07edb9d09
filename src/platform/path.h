// Paths as text: the one way the tool finds a path's directory and its last component.
#pragma once

#include <string_view>

struct PathParts {
    std::string_view directory;  // empty for a bare name
    std::string_view name;       // the last component; empty for "/" and ""
};

// The path cut before its last component. "/" at the end do not count; the directory then loses
// the "/" and "." components that end it, but a leading "/" or "." stays:
// "a//./k" gives "a" and "k", "./k" gives "." and "k", "/k" gives "/" and "k", "x/." gives "x"
// and ".". No ".." is resolved.
PathParts split_path(std::string_view path);
