/*
 * Tests the scan that decides whether some process was started with a given key file as the value
 * of --vote-as-file. split_cmdline is checked on its own against raw buffers, cut at NULs with
 * ill-formed UTF-8 replaced. node_running_with_key is then checked against fake process tables,
 * which build_table lays out in a temporary directory passed in as the table root. Last, it is
 * checked against the live table while FakeNode processes run. Each table case gets its own fresh
 * directory, so entries from one case never reach another.
 */
#include "node_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/runner.h"

namespace {

using namespace std::string_literals;

// The key file most cases look for; a match needs this exact string, byte for byte.
const std::string kKeyFile = "/opt/velmorant/session.secret";

TEST(SplitCmdline, CutsAtEveryNulAndReplacesIllFormedBytes) {
    struct Case {
        std::string buffer;
        std::vector<std::string> arguments;
    };
    // The UTF-8 bytes of U+FFFD, which each ill-formed piece of a buffer becomes.
    const std::string fffd = "\xEF\xBF\xBD";
    // Every NUL ends an argument, so a trailing NUL yields a final empty argument and an empty
    // buffer still yields one empty argument, never none. A sequence that is only cut short, like
    // E2 82, becomes a single U+FFFD. Bytes that no valid sequence can go on with, as in FF FE, ED
    // A0 80 or F4 90 80 80, give one U+FFFD each.
    const Case cases[] = {
        {"a\0b\0"s, {"a", "b", ""}},
        {"a\0b"s, {"a", "b"}},
        {"", {""}},
        {"\0"s, {"", ""}},
        {"a\0\0b"s, {"a", "", "b"}},
        {"a\xFF"
         "b",
         {"a" + fffd + "b"}},
        {"\xE2\x82", {fffd}},
        {"\xF0\x9F\x98", {fffd}},
        {"\xFF\xFE", {fffd + fffd}},
        {"\xED\xA0\x80", {fffd + fffd + fffd}},
        {"\xF4\x90\x80\x80", {fffd + fffd + fffd + fffd}},
        // A sequence cut short by a NUL is ill-formed in its own argument only.
        {"\xE2\x82\0\xAC"s, {fffd, fffd}},
        {"node\0--vote-as-file\0/opt/velmorant/session.secret\0"s,
         {"node", "--vote-as-file", "/opt/velmorant/session.secret", ""}},
    };
    for (const auto& c : cases) {
        // The buffer is printed with PrintToString on failure, since it may hold NULs and raw
        // bytes.
        EXPECT_EQ(split_cmdline(c.buffer), c.arguments) << testing::PrintToString(c.buffer);
    }
}

// One entry of a fake process table.
struct Entry {
    // Cmdline writes a cmdline file, NoCmdline leaves the entry's directory empty, PlainFile puts
    // a regular file where a process directory would be, and CmdlineIsDirectory makes cmdline a
    // directory so that reading it fails.
    enum Kind { Cmdline, NoCmdline, PlainFile, CmdlineIsDirectory };
    std::string name;
    // Read only for the Cmdline kind.
    std::string cmdline;
    Kind kind = Cmdline;
};

// Each entry becomes dir/name. A failing ASSERT here returns only from build_table, so the caller
// still runs its check on a partial table, but the test is already marked failed.
void build_table(const std::string& dir, const std::vector<Entry>& entries) {
    for (const auto& entry : entries) {
        const std::string path = dir + "/" + entry.name;
        // A regular file in the table, which the scan must pass over without stopping.
        if (entry.kind == Entry::PlainFile) {
            test_support::write_file(path, "not a process\n");
            continue;
        }
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        if (entry.kind == Entry::Cmdline)
            test_support::write_file(path + "/cmdline", entry.cmdline);
        if (entry.kind == Entry::CmdlineIsDirectory) {
            ASSERT_EQ(::mkdir((path + "/cmdline").c_str(), 0755), 0);
        }
    }
}

// name labels the failure message, key_file is the path looked for, and running is the expected
// answer.
struct GuardCase {
    const char* name;
    std::vector<Entry> entries;
    std::string key_file;
    bool running;
};

// The option must be followed by the value as the next argument or joined to it by a single "=",
// and the value is compared to key_file with no path cleanup. A relative path therefore matches
// only the same relative text, and a trailing slash or space, a change of letter case or a doubled
// "=" all miss. The argument after the option is taken as its value even when it is the option
// itself, and the walk then goes on, so a later pair can still match.
TEST(NodeGuard, MatchesOnlyTheOptionsValueByteForByte) {
    const std::string separate = "node\0--vote-as-file\0/opt/velmorant/session.secret\0"s;
    const GuardCase cases[] = {
        {"separate form", {{"100", separate}}, kKeyFile, true},
        {"joined form",
         {{"100", "node\0--vote-as-file=/opt/velmorant/session.secret\0"s}},
         kKeyFile,
         true},
        {"joined form as first argument",
         {{"7", "--vote-as-file=/opt/velmorant/session.secret"}},
         kKeyFile,
         true},
        {"no trailing NUL",
         {{"7", "node\0--vote-as-file\0/opt/velmorant/session.secret"s}},
         kKeyFile,
         true},
        {"relative path against absolute",
         {{"100", "node\0--vote-as-file\0session.secret\0"s}},
         kKeyFile,
         false},
        {"relative path typed the same",
         {{"100", "node\0--vote-as-file\0session.secret\0"s}},
         "session.secret",
         true},
        {"option last", {{"100", "node\0--vote-as-file\0"s}}, kKeyFile, false},
        {"option last without NUL", {{"100", "node\0--vote-as-file"s}}, kKeyFile, false},
        {"value is itself the option",
         {{"100", "node\0--vote-as-file\0--vote-as-file\0/opt/velmorant/session.secret\0"s}},
         kKeyFile,
         false},
        {"walk goes on after a value",
         {{"100", "node\0--vote-as-file\0x\0--vote-as-file\0/opt/velmorant/session.secret\0"s}},
         kKeyFile,
         true},
        {"option and path in one argument",
         {{"100", "node\0--vote-as-file /opt/velmorant/session.secret\0"s}},
         kKeyFile,
         false},
        {"trailing slash",
         {{"100", "n\0--vote-as-file\0/opt/velmorant/session.secret/\0"s}},
         kKeyFile,
         false},
        {"trailing space",
         {{"100", "n\0--vote-as-file=/opt/velmorant/session.secret \0"s}},
         kKeyFile,
         false},
        {"longer value",
         {{"100", "n\0--vote-as-file=/opt/velmorant/session.secret2\0"s}},
         kKeyFile,
         false},
        {"shorter value",
         {{"100", "n\0--vote-as-file=/opt/velmorant/session\0"s}},
         kKeyFile,
         false},
        {"letter case",
         {{"100", "n\0--vote-as-file\0/opt/Velmorant/session.secret\0"s}},
         kKeyFile,
         false},
        {"option letter case",
         {{"100", "n\0--Vote-As-File\0/opt/velmorant/session.secret\0"s}},
         kKeyFile,
         false},
        {"doubled equals",
         {{"100", "n\0--vote-as-file==/opt/velmorant/session.secret\0"s}},
         kKeyFile,
         false},
        {"joined form with empty value", {{"100", "n\0--vote-as-file=\0"s}}, kKeyFile, false},
        {"path alone", {{"100", "n\0/opt/velmorant/session.secret\0"s}}, kKeyFile, false},
        {"empty buffer", {{"100", ""}}, kKeyFile, false},
        {"ill-formed bytes become U+FFFD",
         {{"100", "n\0--vote-as-file=/opt/\xFF\0"s}},
         "/opt/\xEF\xBF\xBD",
         true},
        {"ill-formed bytes never equal the raw text",
         {{"100", "n\0--vote-as-file=/opt/\xFF\0"s}},
         "/opt/\xC3\xBF",
         false},
        {"entry name need not be a number", {{"self", separate}}, kKeyFile, true},
        {"non-process entries are passed over",
         {{"cpuinfo", "", Entry::PlainFile},
          {"1", "", Entry::NoCmdline},
          {"2", "", Entry::CmdlineIsDirectory},
          {"3", "sleep\0100\0"s},
          {"4", separate}},
         kKeyFile,
         true},
        {"nothing matches",
         {{"cpuinfo", "", Entry::PlainFile}, {"1", "", Entry::NoCmdline}, {"3", "sleep\0"s}},
         kKeyFile,
         false},
        {"empty table", {}, kKeyFile, false},
    };
    // The fresh TempDir stands in for the real table root, and its path is passed as the second
    // argument.
    for (const auto& c : cases) {
        test_support::TempDir proc;
        build_table(proc.path(), c.entries);
        EXPECT_EQ(node_running_with_key(c.key_file, proc.path().c_str()), c.running) << c.name;
    }
}

// A root that is missing, or is a regular file, cannot be listed; the call answers no match rather
// than failing.
TEST(NodeGuard, UnlistableTableIsNoMatch) {
    test_support::TempDir dir;
    EXPECT_FALSE(node_running_with_key(kKeyFile, (dir / "missing").c_str()));
    test_support::write_file(dir / "file", "");
    EXPECT_FALSE(node_running_with_key(kKeyFile, (dir / "file").c_str()));
}

// With no root argument the real process table is scanned. A match is expected only while a
// FakeNode object is in scope, before either block and after both none.
TEST(NodeGuard, FindsARunningProcessInProc) {
    test_support::TempDir dir;
    // The key file lies inside a fresh temporary directory, so no other process on the machine
    // holds this path.
    const std::string key_file = dir / "session.secret";
    const std::string other = dir / "other.secret";
    EXPECT_FALSE(node_running_with_key(key_file));
    {
        test_support::FakeNode node({"node", "--vote-as-file", key_file});
        EXPECT_TRUE(node_running_with_key(key_file));
        // A different path is a different value, so there is no match even while the fake node
        // runs.
        EXPECT_FALSE(node_running_with_key(other));
    }
    {
        test_support::FakeNode node({"node", "--vote-as-file=" + key_file});
        EXPECT_TRUE(node_running_with_key(key_file));
    }
    EXPECT_FALSE(node_running_with_key(key_file));
}

}  // namespace
