/*
 * Checks split_path, which parts a path into its directory and its last component, against a table
 * of path, directory and name.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitPath, DirectoryAndLastComponent) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    };
    // Repeated slashes and a trailing "/." are trimmed from the directory, so ".//session.secret"
    // gives "." and "/./session.secret" gives "/". Inner "." parts as in "a/./b" stay, and so does
    // a "." or ".." that is the whole directory or the last component. Trailing slashes are
    // ignored, so "a/b/" names b in a. "/" gives "/" with no name, and an empty path gives two
    // empty parts.
    const Case cases[] = {
        {"/opt/velmorant/session.secret", "/opt/velmorant", "session.secret"},
        {"session.secret", "", "session.secret"},
        {"./session.secret", ".", "session.secret"},
        {".//session.secret", ".", "session.secret"},
        {"../session.secret", "..", "session.secret"},
        {"/opt/velmorant//./session.secret", "/opt/velmorant", "session.secret"},
        {"/./session.secret", "/", "session.secret"},
        {"/session.secret", "/", "session.secret"},
        {"a/./b/k", "a/./b", "k"},
        {"x/./y/./k", "x/./y", "k"},
        {"x/../y", "x/..", "y"},
        {"x/..", "x", ".."},
        {"a/b./k", "a/b.", "k"},
        {"x/.", "x", "."},
        {"a/b/", "a", "b"},
        {"x//", "", "x"},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const PathParts parts = split_path(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
}

}  // namespace
