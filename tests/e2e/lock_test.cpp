// One writer per key file: a run that writes it holds its lock until the new key is on disk, and
// another writer stops at once; and a write succeeds only while the key path names the file it
// wrote. A run is held right after one of its system calls while another run or program acts.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/claim.h"
#include "support/held_run.h"
#include "support/rotation_texts.h"
#include "support/runner.h"

namespace {

using test_support::claim;
using test_support::HeldRun;
using test_support::kNoFlags;
using test_support::kOldKey;
using test_support::kRotate;
using test_support::parse_report;
using test_support::printed_warning;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::under_strace;
using test_support::vote_key_of;

const std::string kLocked = "Resource temporarily unavailable (os error 11)";

// A run whose existence test says that there is no key file, whatever is there.
RunOptions finding_no_key_file(const std::string& key_file) {
    RunOptions options;
    options.wrapper = under_strace({"-P", key_file, "-e", "trace=newfstatat", "-e",
                                    "inject=newfstatat:error=ENOENT:when=1"});
    return options;
}

TEST(KeyFileLock, OfTwoCreationsOnlyOneSucceedsAndTheFileHoldsItsKey) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    // The first run has made the key file and taken its lock; the second finds no key file
    // either, and comes to the same file.
    HeldRun first(key_file, kNoFlags, "flock");
    ASSERT_TRUE(first.wait_until_held());
    const RunResult second = claim(key_file, kNoFlags, finding_no_key_file(key_file));
    const RunResult winner = first.finish();

    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "  x cannot write " + key_file + ": " + kLocked + "\n");
    ASSERT_EQ(winner.status, 0) << winner.err;
    EXPECT_EQ(vote_key_of(test_support::read_file(key_file)),
              parse_report(winner.out).vote_key_hex);
}

TEST(KeyFileLock, OfTwoRotationsTheSecondStopsBeforeItsBackup) {
    // The first run has backed up and cut the key file, and not yet written its new key.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    HeldRun first(key_file, kRotate, "ftruncate");
    ASSERT_TRUE(first.wait_until_held());
    const RunResult second = claim(key_file, kRotate);
    const RunResult winner = first.finish();

    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, printed_warning(key_file));
    EXPECT_EQ(second.err, test_support::backup_failure_line(kLocked) + "\n");
    ASSERT_EQ(winner.status, 0) << winner.err;
    EXPECT_EQ(vote_key_of(test_support::read_file(key_file)),
              parse_report(winner.out, 4).vote_key_hex);
    const std::vector<std::string> names = test_support::list_dir(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(test_support::read_file(dir / names[1]), kOldKey);
}

TEST(KeyFileLock, IsHeldUntilAFailedWriteIsUndone) {
    // The new key is written and its sync has failed: the file is not yet emptied, so no other
    // run may take it up, and a rotation would back up a key that no run showed.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    HeldRun creation(key_file, kNoFlags, "fsync:error=EIO");
    ASSERT_TRUE(creation.wait_until_held());
    const RunResult rotation = claim(key_file, kRotate);
    const RunResult failed = creation.finish();

    EXPECT_EQ(rotation.status, 2);
    EXPECT_EQ(rotation.out, printed_warning(key_file));
    EXPECT_EQ(rotation.err, test_support::backup_failure_line(kLocked) + "\n");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "  x cannot write " + key_file + ": Input/output error (os error 5)\n");
    EXPECT_EQ(test_support::read_file(key_file), "");
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
}

TEST(KeyFileLock, AFileThatARunMadeGoesAgainOnlyUnderItsLock) {
    // The first run made the key file and could not lock it, so it removes the file again; it
    // stands between finding the file empty and removing it. A second run that took up the file
    // meanwhile, wrote its key and showed it, would lose that key to the removal.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    HeldRun first(key_file, kNoFlags, "newfstatat:when=2", {"flock:error=EIO:when=1"});
    ASSERT_TRUE(first.wait_until_held());
    const RunResult second = claim(key_file, kNoFlags, finding_no_key_file(key_file));
    const RunResult failed = first.finish();

    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "  x cannot write " + key_file + ": " + kLocked + "\n");
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "  x cannot write " + key_file + ": Input/output error (os error 5)\n");
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{});
}

TEST(KeyFileLock, ALockThatAnotherProgramHoldsStopsTheWriteAtOnce) {
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotation" : "creation");
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        test_support::write_file(key_file, kOldKey);
        const int holder = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        // A creation finds no key file; the file that is there by the write is locked, and the
        // lock is tried before the content is looked at.
        const RunResult result = rotate ? claim(key_file, kRotate)
                                        : claim(key_file, kNoFlags, finding_no_key_file(key_file));
        ::close(holder);

        EXPECT_EQ(result.status, 2);
        if (rotate) {
            EXPECT_EQ(result.out, printed_warning(key_file));
            EXPECT_EQ(result.err, test_support::backup_failure_line(kLocked) + "\n");
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + kLocked + "\n");
        }
        EXPECT_EQ(test_support::read_file(key_file), kOldKey);
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
    }
}

TEST(KeyFileLock, AFileSystemWithoutLocksIsWrittenUnlocked) {
    enum class Left { Key, Nothing, Empty };  // what is at the key path after the run
    struct Case {
        const char* fault;
        std::string err;  // empty for a run that succeeds
        Left left;
    };
    const std::vector<Case> cases = {
        {"error=ENOLCK", "", Left::Key},
        {"error=EOPNOTSUPP", "", Left::Key},
        {"error=EINVAL", "", Left::Key},
        {"error=EINTR:when=1", "", Left::Key},  // tried again
        // Any other failure cannot tell whether another run holds the lock. The file that this
        // run made goes again under the lock, had at a second try; without it, another run may be
        // writing the file, and it stays.
        {"error=EIO:when=1", "Input/output error (os error 5)", Left::Nothing},
        {"error=EIO", "Input/output error (os error 5)", Left::Empty},
        // Held elsewhere: whoever holds the lock is writing the file this run made.
        {"error=EAGAIN", kLocked, Left::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        RunOptions options;
        options.wrapper =
            under_strace({"-P", key_file, "-e", std::string("inject=flock:") + c.fault});
        const RunResult result = claim(key_file, kNoFlags, options);
        if (c.err.empty()) {
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(vote_key_of(test_support::read_file(key_file)),
                      parse_report(result.out).vote_key_hex);
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + c.err + "\n");
        }
        EXPECT_EQ(test_support::exists(key_file), c.left != Left::Nothing);
        if (c.left == Left::Empty) {
            EXPECT_EQ(test_support::read_file(key_file), "");
        }
    }
}

TEST(KeyFileLock, AWriteSucceedsOnlyWhileTheKeyPathNamesTheWrittenFile) {
    // The lock belongs to the open file, not to the path: another program that takes no lock
    // removes the key file, or moves it away and puts another file in its place, while a run
    // writes it.
    struct Case {
        const char* what;
        bool rotate;
        const char* held_at;  // the run's call on the key file after which the program acts
        bool replaced;        // else removed
    };
    const std::vector<Case> cases = {
        {"a rotation whose key file is removed", true, "ftruncate", false},
        {"a rotation whose key file is replaced", true, "ftruncate", true},
        {"a creation whose key file is removed", false, "write", false},
        {"a creation whose key file is replaced", false, "write", true},
    };
    const std::string kOther = "another program's file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        if (c.rotate) test_support::write_file(key_file, kOldKey);
        HeldRun writer(key_file, c.rotate ? kRotate : kNoFlags, c.held_at);
        ASSERT_TRUE(writer.wait_until_held());

        // A plain run in the gap creates a key of its own there, and shows it.
        std::string at_path;
        if (c.replaced) {
            ASSERT_EQ(std::rename(key_file.c_str(), (dir / "elsewhere").c_str()), 0);
            test_support::write_file(key_file, kOther);
            at_path = kOther;
        } else {
            ASSERT_EQ(::unlink(key_file.c_str()), 0);
            const RunResult in_gap = claim(key_file);
            ASSERT_EQ(in_gap.status, 0) << in_gap.err;
            at_path = test_support::read_file(key_file);
            EXPECT_EQ(vote_key_of(at_path), parse_report(in_gap.out).vote_key_hex);
        }
        const RunResult result = writer.finish();

        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "  x cannot write " + key_file +
                                  ": the file was replaced or removed while this run wrote it\n");
        EXPECT_EQ(test_support::read_file(key_file), at_path);
        // The key that the run wrote is nowhere: the file it went to is emptied.
        if (c.replaced) {
            EXPECT_EQ(test_support::read_file(dir / "elsewhere"), "");
        }
        if (c.rotate) {
            const std::string backup = key_file + ".bak-";
            const std::vector<std::string> lines = test_support::split_lines(result.out);
            ASSERT_EQ(lines.size(), 4u) << result.out;
            EXPECT_EQ(test_support::printed({lines[0], lines[1], lines[2]}),
                      printed_warning(key_file));
            const std::string note = "    a copy of the old key is kept at ";
            ASSERT_TRUE(lines[3].starts_with(note + backup)) << lines[3];
            EXPECT_EQ(test_support::read_file(lines[3].substr(note.size())), kOldKey);
        } else {
            EXPECT_EQ(result.out, "");
        }
    }
}

}  // namespace
