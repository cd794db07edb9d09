// One writer per key file: a run that writes it holds its lock, and another writer stops at once.
// Two real runs are made to overlap by holding system calls of theirs with strace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hex.h"
#include "platform/sr25519.h"
#include "support/claim.h"
#include "support/rotation_texts.h"
#include "support/runner.h"

namespace {

using test_support::claim;
using test_support::kOldKey;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::under_strace;

const std::string kLocked = "Resource temporarily unavailable (os error 11)";

// A run whose calls of `call` on the key file are each held for `delay` before they are made.
RunOptions held_at(const std::string& call, const std::string& key_file, const std::string& delay) {
    RunOptions options;
    options.wrapper = under_strace(
        {"-P", key_file, "-e", "trace=" + call, "-e", "inject=" + call + ":delay_enter=" + delay});
    return options;
}

// Starts `first`, and `second` after `delay`; both results once both have ended.
std::pair<RunResult, RunResult> overlapping(std::function<RunResult()> first,
                                            std::chrono::milliseconds delay,
                                            std::function<RunResult()> second) {
    std::future<RunResult> a = std::async(std::launch::async, std::move(first));
    std::this_thread::sleep_for(delay);
    RunResult b = second();
    return {a.get(), std::move(b)};
}

// The vote key that a key text as the tool writes it stands for, as the report shows it.
std::string vote_key_of(const std::string& key_text) {
    sr25519::Seed seed{};
    if (key_text.size() != 67 || !hex_decode(std::string_view(key_text).substr(2, 64), seed)) {
        return "not a key text";
    }
    return hex_encode(sr25519::KeyPair::from_seed(seed).public_key());
}

std::string reported_vote_key(const RunResult& result) {
    const std::string label = "  vote key   0x";
    for (const std::string& line : test_support::split_lines(result.out)) {
        if (line.starts_with(label)) return line.substr(label.size());
    }
    return "no vote key line";
}

TEST(KeyFileLock, OfTwoCreationsOnlyOneSucceedsAndTheFileHoldsItsKey) {
    // The first run has found no key file and is held at its creating open; the second finds
    // none either, creates the file and is held at its key write, with the lock taken.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    const auto [first, second] = overlapping(
        [&] { return claim(key_file, false, held_at("openat", key_file, "2s")); },
        std::chrono::milliseconds(700),
        [&] { return claim(key_file, false, held_at("write", key_file, "3s")); });

    ASSERT_NE(first.status == 0, second.status == 0) << first.err << second.err;
    const RunResult& winner = first.status == 0 ? first : second;
    const RunResult& loser = first.status == 0 ? second : first;
    EXPECT_EQ(loser.status, 2);
    EXPECT_EQ(loser.out, "");
    EXPECT_EQ(vote_key_of(test_support::read_file(key_file)), reported_vote_key(winner));
}

TEST(KeyFileLock, OfTwoRotationsEverySuccessShowsAKeyOnDisk) {
    // The first run has locked, backed up and truncated the key file and is held at writing the
    // new key when the second one starts.
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    test_support::write_file(key_file, kOldKey);
    const auto [first, second] = overlapping(
        [&] { return claim(key_file, true, held_at("write", key_file, "2500ms")); },
        std::chrono::milliseconds(1200), [&] { return claim(key_file, true); });

    std::set<std::string> on_disk;
    bool old_key_kept = false;
    for (const std::string& name : test_support::list_dir(dir.path())) {
        const std::string text = test_support::read_file(dir / name);
        if (name != "session.secret") {
            EXPECT_EQ(text.size(), 67u) << "backup " << name;
        }
        old_key_kept = old_key_kept || text == kOldKey;
        on_disk.insert(vote_key_of(text));
    }
    EXPECT_TRUE(old_key_kept);
    EXPECT_TRUE(first.status == 0 || second.status == 0) << first.err << second.err;
    for (const RunResult* result : {&first, &second}) {
        if (result->status == 0) {
            EXPECT_EQ(on_disk.count(reported_vote_key(*result)), 1u);
        }
    }
}

TEST(KeyFileLock, ALockThatAnotherProgramHoldsStopsTheWriteAtOnce) {
    for (const bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotation" : "creation");
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        test_support::write_file(key_file, kOldKey);
        const int holder = ::open(key_file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        RunOptions options;
        // A creation finds no key file; the file that is there by the write is locked, and the
        // lock is tried before the content is looked at.
        if (!rotate) {
            options.wrapper = under_strace({"-P", key_file, "-e", "trace=newfstatat", "-e",
                                            "inject=newfstatat:error=ENOENT:when=1"});
        }
        const RunResult result = claim(key_file, rotate, options);
        ::close(holder);

        EXPECT_EQ(result.status, 2);
        if (rotate) {
            EXPECT_EQ(result.out,
                      test_support::printed(test_support::rotation_warning(key_file, false)));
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
    struct Case {
        const char* fault;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"error=ENOLCK", 0, ""},
        {"error=EOPNOTSUPP", 0, ""},
        {"error=EINVAL", 0, ""},
        {"error=EINTR:when=1", 0, ""},  // tried again
        // Any other failure cannot tell whether another run holds the lock.
        {"error=EIO", 2, "Input/output error (os error 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TempDir dir;
        const std::string key_file = dir / "session.secret";
        RunOptions options;
        options.wrapper =
            under_strace({"-P", key_file, "-e", std::string("inject=flock:") + c.fault});
        const RunResult result = claim(key_file, false, options);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(vote_key_of(test_support::read_file(key_file)), reported_vote_key(result));
        } else {
            EXPECT_EQ(result.err, "  x cannot write " + key_file + ": " + c.err + "\n");
            EXPECT_EQ(test_support::read_file(key_file), "");
        }
    }
}

}  // namespace
