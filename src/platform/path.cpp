/*
 * Splits a path by its text alone: trailing slashes go, the cut falls after the last slash, and
 * the directory loses its ending "/" and "/." pieces but keeps at least one character, so "/k"
 * keeps "/".
 */
#include "platform/path.h"

PathParts split_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};

    std::string_view directory = path.substr(0, slash + 1);
    for (;;) {
        if (directory.size() > 1 && directory.back() == '/') {
            directory.remove_suffix(1);
        } else if (directory.size() > 1 && directory.ends_with("/.")) {
            directory.remove_suffix(1);
        } else {
            break;
        }
    }
    return {directory, path.substr(slash + 1)};
}
