// Whole runs whose system calls fail: faults injected into the real binary with strace, and the
// file-size limit. Each case checks the status, the exact text and what is left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os.h"
#include "support/claim.h"
#include "support/rotation_texts.h"
#include "support/runner.h"

namespace {

using test_support::claim;
using test_support::kNoFlags;
using test_support::kOldKey;
using test_support::kRotate;
using test_support::printed_warning;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sink;
using test_support::TempDir;
using test_support::under_strace;

const std::string kEio = "Input/output error (os error 5)";

std::string backup_failure(const std::string& error) {
    return test_support::backup_failure_line(error) + "\n";
}

// strace's -P for every name the backup of `key_file` can get while a test runs.
std::vector<std::string> backup_names(const std::string& key_file) {
    std::vector<std::string> options;
    const std::uint64_t now = os::unix_seconds();
    for (std::uint64_t s = now; s < now + 5; ++s) {
        options.insert(options.end(), {"-P", key_file + ".bak-" + std::to_string(s)});
    }
    return options;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A link beside `target` that names it, and points nowhere while `target` is missing.
std::string link_to(const std::string& target) {
    const std::string link = target + ".link";
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
    return link;
}

TEST(Faults, TheExistenceTestCountsOnlyAbsenceAsMissing) {
    struct Case {
        const char* what;
        bool rotate;
        int stat_call;  // which status query of the key file fails with EIO
    };
    const std::vector<Case> cases = {
        {"reuse road", false, 1},
        {"rotation road", true, 1},
        {"the rotation's re-test", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        test_support::write_file(key_file, kOldKey);
        RunOptions options;
        options.wrapper = under_strace({"-P", key_file, "-e", "trace=newfstatat", "-e",
                                        "inject=newfstatat:error=EIO:when=" +
                                            std::to_string(c.stat_call)});
        const RunResult result = claim(key_file, c.rotate ? kRotate : kNoFlags, options);
        // The run's own test fails before anything is printed; the re-test fails as a backup.
        const bool retest = c.stat_call == 2;
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, retest ? printed_warning(key_file) : "");
        EXPECT_EQ(result.err, retest ? backup_failure(kEio)
                                     : "  x cannot read " + key_file + ": " + kEio + "\n");
        EXPECT_EQ(test_support::read_file(key_file), kOldKey);
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
    }
}

TEST(Faults, AbsenceStillTakesTheCreationRoad) {
    // A dangling link counts as missing, and the write creates the file it names.
    TempDir dir;
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    const RunResult dangling = claim(dir / "link", kRotate);
    EXPECT_EQ(dangling.status, 0) << dangling.err;
    EXPECT_EQ(test_support::read_file(dir / "target").size(), 67u);

    // A query that cannot tell (a directory that may not be searched) writes nothing.
    ::mkdir((dir / "locked").c_str(), 0700);
    RunOptions as_user;
    as_user.uid = test_support::kNobody;
    const RunResult locked = claim(dir / "locked/session.secret", kNoFlags, as_user);
    EXPECT_EQ(locked.status, 2);
    EXPECT_EQ(locked.err, "  x cannot read " + (dir / "locked/session.secret") +
                              ": Permission denied (os error 13)\n");
    EXPECT_EQ(test_support::list_dir(dir / "locked"), std::vector<std::string>{});
}

TEST(Faults, AKeyFileTheRunDidNotExpectIsNeverOverwritten) {
    // The existence test may say "missing" of a file that is there: a ".." over a directory that
    // does not exist yet (the write then makes it), a status query that lies, or a file that is
    // back at the write after it was gone at the rotation's re-test.
    struct Case {
        const char* what;
        std::string key_file;  // relative to the directory, which holds e/k
        bool rotate;
        std::string inject;  // on the key file's status queries, or nothing
        bool warned;
    };
    const std::vector<Case> cases = {
        {"a '..' over a missing directory", "x/../e/k", false, "", false},
        {"a '..' over a missing directory, rotating", "x/y/../../e/k", true, "", false},
        {"a query that says no such file", "e/k", false, "error=ENOENT:when=1", false},
        {"a query that says not a directory", "e/k", true, "error=ENOTDIR:when=1", false},
        {"a re-test that says no such file", "e/k", true, "error=ENOENT:when=2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::mkdir((dir / "e").c_str(), 0755);
        test_support::write_file(dir / "e/k", kOldKey);
        const std::string key_file = dir / c.key_file;
        RunOptions options;
        if (!c.inject.empty()) {
            options.wrapper = under_strace(
                {"-P", key_file, "-e", "trace=newfstatat", "-e", "inject=newfstatat:" + c.inject});
        }
        const RunResult result = claim(key_file, c.rotate ? kRotate : kNoFlags, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, c.warned ? printed_warning(key_file) : "");
        EXPECT_EQ(result.err, "  x cannot write " + key_file + ": File exists (os error 17)\n");
        EXPECT_EQ(test_support::read_file(dir / "e/k"), kOldKey);
        EXPECT_EQ(test_support::list_dir(dir / "e"), std::vector<std::string>{"k"});
    }
}

TEST(Faults, AFailedKeyWriteLeavesAnEmptyFileThatTheNextRunRefuses) {
    enum class Target { None, KeyFile, Directory };  // what the failing call is made on
    struct Case {
        const char* what;
        bool rotate;
        Target target;
        const char* call;
        std::string error;
        bool write_only_directory = false;  // the key's directory may be written but not read
        std::optional<unsigned long> file_size_limit = std::nullopt;
        bool closes_then_fails = false;  // the key file's close really closes it, then fails
    };
    const std::string kFileTooLarge = "File too large (os error 27)";
    const std::vector<Case> cases = {
        {"the new key's sync", false, Target::KeyFile, "fsync", kEio},
        {"the new key's close", false, Target::KeyFile, "close", kEio},
        {"the sync of the new key's entry", false, Target::Directory, "fsync", kEio},
        {"a directory the user may write but not read", false, Target::None, "",
         "Permission denied (os error 13)", true},
        {"a file-size limit that cuts the line feed", false, Target::None, "", kFileTooLarge,
         false, 66},
        {"the new key's sync over a backed-up key", true, Target::KeyFile, "fsync", kEio},
        {"the new key's close over a backed-up key", true, Target::KeyFile, "close", kEio},
        {"a file-size limit over a backed-up key", true, Target::None, "", kFileTooLarge, false,
         66},
        {.what = "a close that closes and then fails", .rotate = false, .target = Target::None,
         .call = "", .error = kEio, .closes_then_fails = true},
        {.what = "a close that closes and then fails, over a backed-up key", .rotate = true,
         .target = Target::None, .call = "", .error = kEio, .closes_then_fails = true},
    };
    // A key text without its line feed is usable and fits under the 66-byte limit, so that only
    // the new key's write goes past it.
    const std::string old_key = kOldKey.substr(0, 66);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string key_dir = dir.path();
        RunOptions options;
        if (c.write_only_directory) {
            key_dir = dir / "write-only";
            ::mkdir(key_dir.c_str(), 0700);
            ::chmod(key_dir.c_str(), 0733);
            options.uid = test_support::kNobody;
        }
        const std::string key_file = key_dir + "/session.secret";
        if (c.rotate) test_support::write_file(key_file, old_key);
        if (c.target != Target::None) {
            options.wrapper =
                under_strace({"-P", c.target == Target::KeyFile ? key_file : key_dir, "-e",
                              std::string("inject=") + c.call + ":error=EIO"});
        }
        options.file_size_limit = c.file_size_limit;
        if (c.closes_then_fails) {
            options.preload = test_support::kFailingClose;
            options.env = {"FAILING_CLOSE_PATH=" + key_file};
        }
        const RunResult result = claim(key_file, c.rotate ? kRotate : kNoFlags, options);

        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + c.error + "\n");
        EXPECT_EQ(test_support::read_file(key_file), "");
        if (c.rotate) {
            const std::vector<std::string> names = test_support::list_dir(key_dir);
            ASSERT_EQ(names.size(), 2u);
            const std::string backup = key_dir + "/" + names[1];
            EXPECT_EQ(result.out, printed_warning(key_file) +
                                      "    a copy of the old key is kept at " + backup + "\n");
            EXPECT_EQ(test_support::read_file(backup), old_key);
        } else {
            EXPECT_EQ(result.out, "");
        }

        RunOptions next;
        next.uid = options.uid;
        const RunResult again = claim(key_file, kNoFlags, next);
        EXPECT_EQ(again.status, 2);
        EXPECT_EQ(again.err, "  x " + key_file +
                                 " does not contain a usable key: EmptyKeyText\n"
                                 "    re-run with --rotate to mint a fresh one.\n");
    }
}

TEST(Faults, AFailedKeyWriteThatCannotBeEmptiedRemovesTheFile) {
    // The new key's sync fails, and so does the cut that would empty the file: left there, the
    // whole new key, which no run showed, would be the next run's key.
    struct Case {
        const char* what;
        bool rotate;
        bool through_link;  // the key path is a link to the file
    };
    const std::vector<Case> cases = {
        {"a new key file", false, false},
        {"a new key file made through a link that pointed nowhere", false, true},
        {"a key file over a backed-up key", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir / "session.secret";
        const std::string key_file = c.through_link ? link_to(target) : target;
        if (c.rotate) test_support::write_file(key_file, kOldKey);
        RunOptions options;
        // A rotation's first cut makes room for the new key; only the second would empty it.
        options.wrapper = under_strace(
            {"-P", key_file, "-P", target, "-e", "inject=fsync:error=EIO", "-e",
             c.rotate ? "inject=ftruncate:error=EIO:when=2" : "inject=ftruncate:error=EIO"});
        const RunResult result = claim(key_file, c.rotate ? kRotate : kNoFlags, options);

        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + kEio + "\n");
        EXPECT_FALSE(test_support::exists(target));
        std::vector<std::string> names = test_support::list_dir(dir.path());
        if (c.through_link) {
            EXPECT_EQ(names, std::vector<std::string>{"session.secret.link"});
        } else if (c.rotate) {
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(test_support::read_file(dir / names[0]), kOldKey);
        } else {
            EXPECT_EQ(names, std::vector<std::string>{});
        }
    }
}

TEST(Faults, ACreationThatFailsBeforeItsWriteLeavesNothingItMade) {
    // Left there, an empty key file that no run wrote would be refused by every later plain run.
    struct Case {
        const char* what;
        bool through_link;  // the key path is a link that points nowhere
        std::string inject;
    };
    const std::vector<Case> cases = {
        // The first status query of the key file is the run's existence test.
        {"the content check after the creating open", false, "newfstatat:error=EIO:when=2"},
        {"the lock of a file made where a link pointed", true, "flock:error=EIO:when=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir / "session.secret";
        const std::string key_file = c.through_link ? link_to(target) : target;
        RunOptions options;
        options.wrapper =
            under_strace({"-P", key_file, "-P", target, "-e", "inject=" + c.inject});
        const RunResult result = claim(key_file, kNoFlags, options);

        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + kEio + "\n");
        EXPECT_EQ(test_support::list_dir(dir.path()),
                  c.through_link ? std::vector<std::string>{"session.secret.link"}
                                 : std::vector<std::string>{});
    }
}

TEST(Faults, AFailedBackupLeavesNoCopyAndTheKeyUntouched) {
    struct Case {
        const char* what;
        std::vector<std::string> strace;  // the fault, on the backup or its directory
        std::optional<unsigned long> file_size_limit;
        std::string error;
    };
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    const std::vector<std::string> on_backup = backup_names(key_file);
    const std::vector<Case> cases = {
        {"the backup's sync", joined(on_backup, {"-e", "inject=fsync:error=EIO"}), {}, kEio},
        {"the backup's close", joined(on_backup, {"-e", "inject=close:error=EIO"}), {}, kEio},
        {"the sync of the backup's directory", {"-P", dir.path(), "-e", "inject=fsync:error=EIO"},
         {}, kEio},
        {"a file-size limit", {}, 10, "File too large (os error 27)"},
        // As a file system may end a read early, or another program cut the file meanwhile.
        {"a read that ends short of the key file's size",
         {"-P", key_file, "-e", "inject=read:retval=0:when=1"}, {},
         "the key file changed while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(key_file, kOldKey);
        RunOptions options;
        if (!c.strace.empty()) options.wrapper = under_strace(c.strace);
        options.file_size_limit = c.file_size_limit;
        const RunResult result = claim(key_file, kRotate, options);

        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, printed_warning(key_file));
        EXPECT_EQ(result.err, backup_failure(c.error));
        EXPECT_EQ(test_support::read_file(key_file), kOldKey);
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
    }
}

TEST(Faults, AFailedSyncOfANewDirectoryEndsTheWriteBeforeTheKeyFile) {
    TempDir dir;
    const std::string key_file = dir / "new/session.secret";
    RunOptions options;
    options.wrapper = under_strace({"-P", dir.path(), "-e", "inject=fsync:error=EIO"});
    const RunResult result = claim(key_file, kNoFlags, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + kEio + "\n");
    EXPECT_EQ(test_support::list_dir(dir / "new"), std::vector<std::string>{});
}

TEST(Faults, AParentDirectoryWhoseStatusCannotBeToldFailsTheWrite) {
    // mkdir fails for any entry that is there; whether it is a directory is asked as the existence
    // test asks, so an unreadable disk is not taken for "File exists".
    TempDir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    const std::string key_file = dir / "sub/session.secret";
    RunOptions options;
    options.wrapper = under_strace(
        {"-P", dir / "sub", "-e", "trace=newfstatat", "-e", "inject=newfstatat:error=EIO"});
    const RunResult result = claim(key_file, kNoFlags, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + kEio + "\n");
    EXPECT_EQ(test_support::list_dir(dir / "sub"), std::vector<std::string>{});
}

TEST(Faults, ARotationThatFindsTheKeyFileGoneSaysItCreatedOne) {
    // The run's own query finds a key file that is gone by the rotation's re-test: there is
    // nothing to back up, and the report must not claim a backup.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    RunOptions options;
    options.wrapper = under_strace(
        {"-P", key_file, "-e", "trace=newfstatat", "-e", "inject=newfstatat:retval=0:when=1"});
    const RunResult result = claim(key_file, kRotate, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = test_support::split_lines(result.out);
    ASSERT_EQ(lines.size(), 3u + 22u);
    EXPECT_EQ(test_support::printed({lines[0], lines[1], lines[2]}), printed_warning(key_file));
    EXPECT_EQ(lines[6],
              "  * created this node's vote key at " + key_file + " (only root can read it).");
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
    EXPECT_EQ(test_support::read_file(key_file).size(), 67u);
}

TEST(Faults, DirectorySyncThatTheFileSystemDoesNotSupportIsSkipped) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    RunOptions options;
    options.wrapper = under_strace({"-P", dir.path(), "-e", "inject=fsync:error=EINVAL"});
    const RunResult result = claim(key_file, kRotate, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test_support::list_dir(dir.path()).size(), 2u);
    EXPECT_NE(test_support::read_file(key_file), kOldKey);
}

// The trace of one run: one system call a line, descriptors shown with their paths (strace pads
// short calls before their " = result").
std::vector<std::string> traced_run(const std::string& key_file, bool rotate, const TempDir& dir) {
    const std::string trace = dir / "trace";
    RunOptions options;
    options.wrapper = under_strace(
        {"-o", trace, "-y", "-s", "64", "-e",
         "trace=prctl,newfstatat,openat,flock,read,write,ftruncate,fsync,close"});
    const RunResult result = claim(key_file, rotate ? kRotate : kNoFlags, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = test_support::split_lines(test_support::read_file(trace));
    ::unlink(trace.c_str());
    return lines;
}

// The index of the first line holding every one of `pieces`; the line count when there is none.
std::size_t first_line_with(const std::vector<std::string>& lines,
                            std::initializer_list<std::string> pieces) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(pieces.begin(), pieces.end(),
                           [&](const std::string& piece) { return line.find(piece) != line.npos; });
    });
    return static_cast<std::size_t>(found - lines.begin());
}

TEST(Faults, TheLockedKeyIsBackedUpBeforeItIsTruncatedAndOnDiskBeforeTheReport) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    const std::vector<std::string> lines = traced_run(key_file, true, dir);

    const std::string on_key = "<" + key_file + ">";
    const std::size_t steps[] = {
        first_line_with(lines, {"prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE) = 0"}),
        first_line_with(lines, {key_file}),
        first_line_with(lines, {"flock(", on_key + ", LOCK_EX|LOCK_NB) = 0"}),
        first_line_with(lines, {"read(", on_key + ", \"" + kOldKey.substr(0, 8)}),
        first_line_with(lines, {"fsync(", key_file + ".bak-", "= 0"}),
        first_line_with(lines, {"fsync(", "<" + dir.path() + ">)", "= 0"}),
        first_line_with(lines, {"ftruncate(", on_key + ", 0) = 0"}),
        first_line_with(lines, {"fsync(", on_key + ")", "= 0"}),
        // The lock goes with the key file's last descriptor, once the new key is on disk.
        first_line_with(lines, {"close(", on_key + ")"}),
        first_line_with(lines, {"write(1", "\"  * minted a NEW vote key"}),
    };
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        EXPECT_LT(steps[i], steps[i + 1]) << "step " << i;
    }
    EXPECT_LT(steps[std::size(steps) - 1], lines.size());
}

TEST(Faults, ANewKeyAndItsDirectoriesAreOnDiskBeforeTheReport) {
    TempDir dir;
    const std::string key_file = dir / "new/session.secret";
    const std::vector<std::string> lines = traced_run(key_file, false, dir);
    const std::size_t report = first_line_with(lines, {"write(1", "\"  * created"});
    ASSERT_LT(report, lines.size());
    // Locked before its content is looked at, and until the new key and every entry made for it
    // are on disk.
    const std::string on_key = "<" + key_file + ">";
    const std::size_t locked =
        first_line_with(lines, {"flock(", on_key + ", LOCK_EX|LOCK_NB) = 0"});
    EXPECT_LT(locked, first_line_with(lines, {"newfstatat(", on_key + ", \"\""}));
    const std::size_t closed = first_line_with(lines, {"close(", on_key + ")"});
    EXPECT_LT(closed, report);
    // The new directory's entry, the key, and the key's entry in the new directory.
    for (const std::string& synced : {dir.path(), key_file, dir / "new"}) {
        EXPECT_LT(first_line_with(lines, {"fsync(", "<" + synced + ">)", "= 0"}), closed) << synced;
    }

    // Made through a dangling link: the new entry is in the directory the link points into.
    ::mkdir((dir / "elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink("elsewhere/key", (dir / "link").c_str()), 0);
    const std::vector<std::string> linked = traced_run(dir / "link", false, dir);
    EXPECT_LT(first_line_with(linked, {"fsync(", "<" + (dir / "elsewhere") + ">)", "= 0"}),
              first_line_with(linked, {"write(1", "\"  * created"}));

    // Where the link leads cannot be found: the new entry cannot be made sure of.
    ::unlink((dir / "elsewhere/key").c_str());
    RunOptions options;
    options.wrapper = under_strace({"-P", dir / "link", "-e", "inject=readlink:error=EIO"});
    const RunResult lost = claim(dir / "link", kNoFlags, options);
    EXPECT_EQ(lost.status, 2);
    EXPECT_EQ(lost.err, "  x cannot write " + (dir / "link") + ": " + kEio + "\n");
}

TEST(Faults, TheReuseRoadSyncsAndLocksNothing) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    const std::vector<std::string> lines = traced_run(key_file, false, dir);
    EXPECT_EQ(first_line_with(lines, {"fsync("}), lines.size());
    EXPECT_EQ(first_line_with(lines, {"flock("}), lines.size());
    // Even the reuse road holds the key in memory: no core file may take it.
    EXPECT_LT(first_line_with(lines, {"prctl(PR_SET_DUMPABLE, SUID_DUMP_DISABLE) = 0"}),
              first_line_with(lines, {key_file}));
}

TEST(Faults, AWriteThatAcceptsNoBytes) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";

    RunOptions to_key;
    to_key.wrapper = under_strace({"-P", key_file, "-e", "inject=write:retval=0"});
    const RunResult created = claim(key_file, kNoFlags, to_key);
    EXPECT_EQ(created.status, 2);
    EXPECT_EQ(created.err, "  x cannot write " + key_file + ": failed to write whole buffer\n");

    test_support::write_file(key_file, kOldKey);
    RunOptions to_stdout;
    to_stdout.out = Sink::File;
    to_stdout.file_path = dir / "report";
    to_stdout.wrapper = under_strace({"-P", to_stdout.file_path, "-e", "inject=write:retval=0"});
    const RunResult reused = claim(key_file, kNoFlags, to_stdout);
    EXPECT_EQ(reused.status, 101);
    EXPECT_EQ(reused.err, "failed printing to stdout: failed to write whole buffer\n");
}

TEST(Faults, AReportPastTheFileSizeLimitIsReported) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    RunOptions limited;
    limited.file_size_limit = 10;
    limited.out = Sink::File;
    limited.file_path = dir / "report";
    const RunResult reported = claim(key_file, kNoFlags, limited);
    EXPECT_EQ(reported.signal, 0);
    EXPECT_EQ(reported.status, 101);
    EXPECT_EQ(reported.err, "failed printing to stdout: File too large (os error 27)\n");
    EXPECT_EQ(test_support::read_file(dir / "report").size(), 10u);
}

}  // namespace
