// Whole runs of the rotation road: the running-node guard, the warning, the backup, the new key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "support/claim.h"
#include "support/rotation_texts.h"
#include "support/runner.h"

namespace {

using test_support::claim;
using test_support::FakeNode;
using test_support::kOldKey;
using test_support::kRotate;
using test_support::rotation_warning;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sink;
using test_support::TempDir;

// The expected standard-error lines of the running-node refusal. The first and last empty strings
// are the blank lines around the message.
std::vector<std::string> refusal(const std::string& key_file) {
    return {"",
            "  x REFUSING: a node is RUNNING right now with " + key_file + ".",
            "    Rotating would replace the key that node is signing with, and this file is",
            "    overwritten in place. On a node that already serves in the committee that",
            "    means it stops being credited until it is restarted AND re-claimed.",
            "",
            "    If this really is a machine you are replacing: stop the node, run this again.",
            "    If you know exactly what you are doing: re-run with --force.",
            "",
            "    (This check only sees processes visible from here. Run from outside a",
            "     container against a key file inside it, it cannot warn you — the backup can.)",
            ""};
}

// Returns the first n lines, or every line if there are fewer.
std::vector<std::string> head(const std::string& out, std::size_t n) {
    std::vector<std::string> lines = test_support::split_lines(out);
    if (lines.size() > n) lines.resize(n);
    return lines;
}

// Only an exact "--vote-as-file" followed by the path as the next argument, or
// "--vote-as-file=<path>" as one argument, counts as a match, in whatever position. The argument
// that is really the flag's value, a path before the flag, a trailing slash, flag and path joined
// by a space, and a different case all do not match.
TEST(Rotation, RefusedWhileANodeRunsWithTheKeyFile) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    // Only these argument lists name the key file; the others must not stop the rotation.
    struct Case {
        std::vector<std::string> node_args;
        bool refuses;
    };
    const std::vector<Case> cases = {
        {{"node", "--vote-as-file", key_file}, true},
        {{"node", "--vote-as-file=" + key_file}, true},
        {{"--vote-as-file=" + key_file}, true},
        {{"node", "--vote-as-file", "--vote-as-file", key_file}, false},
        {{"node", key_file, "--vote-as-file"}, false},
        {{"node", "--vote-as-file", key_file + "/"}, false},
        {{"node", "--vote-as-file " + key_file}, false},
        {{"node", "--Vote-As-File", key_file}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node_args.back());
        FakeNode node(c.node_args);
        // kRotate is used here without --force, so a match must stop the rotation.
        const RunResult result = claim(key_file, kRotate);
        if (c.refuses) {
            // Exit 3 with nothing on standard output, no backup file, and the old key text still
            // in place.
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(test_support::split_lines(result.err), refusal(key_file));
            EXPECT_EQ(test_support::list_dir(dir.path()),
                      std::vector<std::string>{"session.secret"});
            EXPECT_EQ(test_support::read_file(key_file), kOldKey);
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            // A successful rotation replaced the key and left a backup. The old text is restored
            // and every backup deleted, so the next case starts from the same state. This also
            // avoids a same-second backup name clash.
            test_support::write_file(key_file, kOldKey);
            for (const std::string& name : test_support::list_dir(dir.path())) {
                if (name != "session.secret") ::unlink((dir / name).c_str());
            }
        }
    }
}

// Matching is by the text of the path, not the file it resolves to. The absolute path does not
// match the node's relative "session.secret", so rotation proceeds (0). The same relative text
// from the same working directory is refused (3).
TEST(Rotation, ARelativeKeyFileMatchesTheSameRelativeText) {
    TempDir dir;
    test_support::write_file(dir / "session.secret", kOldKey);
    FakeNode node({"node", "--vote-as-file", "session.secret"});
    RunOptions options;
    options.cwd = dir.path();
    EXPECT_EQ(claim(dir / "session.secret", kRotate, options).status, 0);
    // The first rotation replaced the key, so the old text is put back before the second run.
    test_support::write_file(dir / "session.secret", kOldKey);
    EXPECT_EQ(claim("session.secret", kRotate, options).status, 3);
}

TEST(Rotation, ForcedPastARunningNode) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey, 0644);
    FakeNode node({"node", "--vote-as-file", key_file});

    const RunResult result = claim(key_file, {"--rotate", "--force"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines = test_support::split_lines(result.out);
    ASSERT_EQ(lines.size(), 5u + 1u + 22u);
    EXPECT_EQ(head(result.out, 5), rotation_warning(key_file, true));
    const std::string note_prefix = "    a copy of the old key is kept at " + key_file + ".bak-";
    ASSERT_EQ(lines[5].substr(0, note_prefix.size()), note_prefix);
    // sizeof of the literal counts its terminating NUL, hence the minus 1. What remains of the
    // note line is the backup path.
    const std::string backup = lines[5].substr(sizeof "    a copy of the old key is kept at " - 1);
    EXPECT_EQ(lines[9], "  * minted a NEW vote key at " + key_file +
                            " (the previous one is backed up beside it).");

    EXPECT_EQ(test_support::read_file(backup), kOldKey);
    // The backup is expected at 0600 even though the key file was 0644.
    EXPECT_EQ(test_support::file_mode(backup), 0600);
    const std::string new_key = test_support::read_file(key_file);
    EXPECT_EQ(new_key.size(), 67u);
    EXPECT_NE(new_key, kOldKey);
    EXPECT_EQ(test_support::file_mode(key_file), 0644);  // overwritten in place

    // A later run without --rotate reuses the new key.
    const RunResult again = claim(key_file);
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(test_support::split_lines(again.out)[10], lines[16]);
}

// With no node running, the warning is 3 lines, followed by one note and the 22-line report.
TEST(Rotation, NoNodeRunningGivesTheShortWarning) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, "");  // an empty key file is backed up as it is
    const RunResult result = claim(key_file, {"--rotate", "--force"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(head(result.out, 3), rotation_warning(key_file, false));
    EXPECT_EQ(test_support::split_lines(result.out).size(), 3u + 1u + 22u);
    const std::vector<std::string> names = test_support::list_dir(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // Index 1 is expected to be the backup, and it holds the empty text unchanged.
    EXPECT_EQ(test_support::read_file(dir / names[1]), "");
    EXPECT_EQ(test_support::read_file(key_file).size(), 67u);
}

// The phrase is 94 bytes (11 times "abandon " plus "about\n"), against 67 for the new key text. If
// 27 old bytes were left at the end, vote_key_of would return "not a key text" and the comparison
// would fail.
TEST(Rotation, ANewKeyReplacesALongerKeyTextWhole) {
    // A phrase is longer than the key text that replaces it: nothing of it may stay behind.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    const std::string phrase =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about\n";
    test_support::write_file(key_file, phrase);
    const RunResult result = claim(key_file, kRotate);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string new_key = test_support::read_file(key_file);
    EXPECT_EQ(test_support::vote_key_of(new_key),
              test_support::parse_report(result.out, 4).vote_key_hex);
    const std::vector<std::string> names = test_support::list_dir(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(test_support::read_file(dir / names[1]), phrase);
}

// Backup names end in the Unix seconds, so a second rotation in the same second finds the first
// backup's name taken and must fail. It fails with exit 2, after the warning, without touching the
// key just minted.
TEST(Rotation, TwoRotationsInOneSecondKeepTheFirstBackup) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    // Two runs may straddle a second boundary; each try starts as a second begins, and a try
    // whose runs did not fit into that second is made again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        test_support::write_file(key_file, kOldKey);
        for (const std::string& name : test_support::list_dir(dir.path())) {
            if (name != "session.secret") ::unlink((dir / name).c_str());
        }
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        ::usleep(static_cast<useconds_t>((1'000'000'000L - now.tv_nsec) / 1000 + 1000));
        const std::uint64_t before = os::unix_seconds();
        const RunResult first = claim(key_file, kRotate);
        const std::string minted = test_support::read_file(key_file);
        const RunResult second = claim(key_file, kRotate);
        // If the second changed during the two runs, the backup names differ and nothing is shown,
        // so the try is made again.
        if (os::unix_seconds() != before) continue;

        ASSERT_EQ(first.status, 0);
        EXPECT_EQ(second.status, 2);
        EXPECT_EQ(test_support::split_lines(second.out), rotation_warning(key_file, false));
        EXPECT_EQ(second.err,
                  test_support::backup_failure_line("File exists (os error 17)") + "\n");
        EXPECT_EQ(test_support::read_file(key_file), minted);
        // The first backup still holds the old key, named with the second both runs fell in.
        EXPECT_EQ(test_support::read_file(key_file + ".bak-" + std::to_string(before)), kOldKey);
        return;
    }
    GTEST_FAIL() << "could not fit two runs into one second";
}

TEST(Rotation, BackupFailuresLeaveTheKeyFileAlone) {
    TempDir dir;
    test_support::write_file(dir / "latin1", "\xff\xfe");
    test_support::write_file(dir / "private", kOldKey, 0600);
    ::mkdir((dir / "a-directory").c_str(), 0755);
    // 250 characters plus the five of ".bak-" already make 255, so any seconds digits push the
    // backup name past the usual 255-byte name limit.
    const std::string long_name = std::string(250, 'k');
    test_support::write_file(dir / long_name, kOldKey);
    ::chmod(dir.path().c_str(), 0777);  // the ordinary user may create files here

    struct Case {
        std::string key_file;
        bool as_ordinary_user;
        std::string error;
    };
    // A directory spelled four ways, text that is not UTF-8, a file kNobody cannot read, and a
    // name too long once ".bak-" is added. Each must fail while making the backup.
    const std::vector<Case> cases = {
        {dir / "a-directory", false, "Is a directory (os error 21)"},
        {dir / "a-directory/", false, "Is a directory (os error 21)"},
        {dir / "a-directory/.", false, "Is a directory (os error 21)"},
        {dir / "a-directory/..", false, "Is a directory (os error 21)"},
        {dir / "latin1", false, "stream did not contain valid UTF-8"},
        {dir / "private", true, "Permission denied (os error 13)"},
        {dir / long_name, false, "File name too long (os error 36)"},
    };
    // Taken before the runs, so the final comparison shows no backup or other file was left by any
    // case.
    const std::vector<std::string> before = test_support::list_dir(dir.path());
    for (const Case& c : cases) {
        RunOptions options;
        options.err = Sink::ToStdout;  // the warning must stand before the failure
        if (c.as_ordinary_user) options.uid = test_support::kNobody;
        // kRotate without --force, and no node runs here, so each case reaches the backup step.
        const RunResult result = claim(c.key_file, kRotate, options);
        EXPECT_EQ(result.status, 2) << c.key_file;
        std::vector<std::string> expected = rotation_warning(c.key_file, false);
        expected.push_back(test_support::backup_failure_line(c.error));
        // Standard output holds the short warning followed by the failure line, in that order.
        EXPECT_EQ(test_support::split_lines(result.out), expected);
    }
    EXPECT_EQ(test_support::list_dir(dir.path()), before);
    EXPECT_EQ(test_support::read_file(dir / "private"), kOldKey);
    EXPECT_EQ(test_support::read_file(dir / "latin1"), "\xff\xfe");
}

// The backup is named after the link and sits beside it. The new key goes through the link into
// real/key, and nothing is added inside "real".
TEST(Rotation, SymbolicLinkIsBackedUpBesideTheLink) {
    TempDir dir;
    ::mkdir((dir / "real").c_str(), 0755);
    test_support::write_file(dir / "real/key", kOldKey);
    ASSERT_EQ(::symlink("real/key", (dir / "link").c_str()), 0);
    const RunResult result = claim(dir / "link", kRotate);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> names = test_support::list_dir(dir.path());
    // Three entries are expected: the link, its backup at index 1, and the "real" directory.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].rfind("link.bak-", 0), 0u);
    EXPECT_EQ(test_support::read_file(dir / names[1]), kOldKey);
    EXPECT_NE(test_support::read_file(dir / "real/key"), kOldKey);
    EXPECT_EQ(test_support::list_dir(dir / "real"), std::vector<std::string>{"key"});
}

TEST(Rotation, BrokenStandardOutputStopsBeforeAnyWrite) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    RunOptions options;
    options.out = Sink::BrokenPipe;
    const RunResult result = claim(key_file, kRotate, options);
    // The warning is printed before the backup. When that print fails, the run ends with 101
    // before any backup or key is written.
    EXPECT_EQ(result.status, 101);
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
    EXPECT_EQ(test_support::read_file(key_file), kOldKey);

    // The refusal is on standard error, so a broken standard output does not change it.
    FakeNode node({"node", "--vote-as-file", key_file});
    // Refusal comes before anything is printed on standard output, so the exit is 3, not 101.
    EXPECT_EQ(claim(key_file, kRotate, options).status, 3);
}

// A missing key file takes the creation road even with --rotate --force and a matching node: 22
// report lines, no warning, no backup.
TEST(Rotation, MissingKeyFileTakesTheCreationRoad) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    FakeNode node({"node", "--vote-as-file", key_file});
    const RunResult result = claim(key_file, {"--rotate", "--force"});
    ASSERT_EQ(result.status, 0);
    const std::vector<std::string> lines = test_support::split_lines(result.out);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[3],
              "  * created this node's vote key at " + key_file + " (only root can read it).");
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
}

}  // namespace
