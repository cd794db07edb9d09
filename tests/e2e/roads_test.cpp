// Whole runs of the creation and reuse roads, and the run's frame around them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "claim_report.h"
#include "platform/hex.h"
#include "platform/sr25519.h"
#include "platform/ss58.h"
#include "support/claim.h"
#include "support/runner.h"

namespace {

using test_support::claim;
using test_support::parse_report;
using test_support::Report;
using test_support::run;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::Sink;
using test_support::TempDir;

// kMask1728 is the shared mask from the support code. Every report's mask line is checked against
// it, even when the run was given kMask42.
constexpr const char* kMask1728 = test_support::kMask;
// kMask42 is given only in the reuse test, padded with white space. That report must still print
// kMask1728, so both spellings are expected to name the same key.
constexpr const char* kMask42 = "5EtiM9c2wCRoi1pZGTruhBTrDnJNdbp6atX6khkBm8E1B9Lg";
// The default mask key that proof_verifies binds the vote key to. It is taken from this constant,
// not from the report.
constexpr const char* kMaskKeyHex = "7d15e63915b4eb8abd79bf07b73939a119b4a611c90eddb931f871e25145c448";

// Checks a report the way a verifier would: the proof must be an sr25519 signature by the report's
// vote key over the bind message built from the mask key. If any of the three hex strings fails to
// decode, the result is false and verify is never called.
bool proof_verifies(const Report& report, const std::string& mask_key_hex = kMaskKeyHex) {
    MaskKey mask_key{};
    sr25519::PublicKey vote_key{};
    sr25519::Signature proof{};
    if (!hex_decode(mask_key_hex, mask_key) || !hex_decode(report.vote_key_hex, vote_key) ||
        !hex_decode(report.proof_hex, proof)) {
        return false;
    }
    return sr25519::verify(vote_key, build_bind_message(mask_key), proof);
}

TEST(CreationRoad, WritesKeyTextAndPrintsAVerifiableReport) {
    TempDir dir;
    const std::string key_file = dir / "a/b/session.secret";
    RunOptions options;
    // With umask 027, a 0777 request leaves 0750, which is what the two new directories are
    // expected to have. The key file is expected at 0600 whatever the umask.
    options.umask = 027;
    const RunResult result = claim(key_file, {"--rotate", "--force"}, options);

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string key_text = test_support::read_file(key_file);
    // 67 bytes is "0x" (2) plus 64 lowercase hex digits plus a newline. So the first character
    // from offset 2 that is not a hex digit must sit at index 66, and it must be the newline.
    ASSERT_EQ(key_text.size(), 67u);
    EXPECT_EQ(key_text.substr(0, 2), "0x");
    EXPECT_EQ(key_text.find_first_not_of("0123456789abcdef", 2), 66u);
    EXPECT_EQ(key_text.back(), '\n');
    EXPECT_EQ(test_support::file_mode(key_file), 0600);
    EXPECT_EQ(test_support::file_mode(dir / "a"), 0750);
    EXPECT_EQ(test_support::file_mode(dir / "a/b"), 0750);
    // Only the key file is in the directory, so no temporary or partial file is left beside it.
    EXPECT_EQ(test_support::list_dir(dir / "a/b"), std::vector<std::string>{"session.secret"});

    const Report report = parse_report(result.out);
    // Report indices used here and below: 3 is the action line, 9 the mask, 10 the vote key, 11
    // the proof, 17 the service instruction.
    ASSERT_EQ(report.lines.size(), 22u);
    EXPECT_EQ(report.lines[3],
              "  * created this node's vote key at " + key_file + " (only root can read it).");
    EXPECT_EQ(report.lines[9], std::string("  mask       ") + kMask1728);
    // Each line is a 13-character label plus its value. For the vote key, "  vote key   0x" is 15
    // characters plus 64 hex digits, which gives 79 (a 32-byte key). For the proof, 15 plus 128
    // gives 143 (a 64-byte signature).
    EXPECT_EQ(report.lines[9].size(), 62u);
    EXPECT_EQ(report.lines[10].size(), 79u);
    EXPECT_EQ(report.lines[11].size(), 143u);
    EXPECT_EQ(report.lines[17],
              "    add   --vote-as-file " + key_file + "   to the service and restart it.");
    // Hex digits 126 and 127 encode the signature's last byte, and index 126 is its high nibble.
    // Accepting only '8' or '9' means the top bit of that byte is set and the two bits below it
    // are clear.
    const char marker = report.proof_hex[126];
    EXPECT_TRUE(marker == '8' || marker == '9') << report.proof_hex;
    EXPECT_TRUE(proof_verifies(report));
}

// A bare relative name is resolved against the working directory set through options.cwd. The vote
// key and proof are copied from the report itself, because they differ on every run; every other
// character is fixed.
TEST(CreationRoad, ReportMatchesTheWholeFixedText) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    const RunResult result = claim("session.secret", {}, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const Report report = parse_report(result.out);
    ASSERT_EQ(report.lines.size(), 22u);
    const std::vector<std::string> expected = {
        "",
        "  ── claiming this node for your mask ──────────────────────",
        "",
        "  * created this node's vote key at session.secret (only root can read it).",
        "",
        "  BOTH VALUES BELOW ARE PUBLIC. Paste them anywhere without fear: they are useless",
        "  to anyone else, because the second one only works for YOUR mask and no other.",
        "  Nothing secret is printed here, and this tool never asks for your seed phrase.",
        "",
        std::string("  mask       ") + kMask1728,
        "  vote key   0x" + report.vote_key_hex,
        "  proof      0x" + report.proof_hex,
        "",
        "  Next: open your panel, paste those two values, and your mask signs the claim there.",
        "  For a mask that has never spent anything, that signature costs no fee.",
        "",
        "  Then make the node USE this key, if it is not already:",
        "    add   --vote-as-file session.secret   to the service and restart it.",
        "",
        "  This records that the work is yours. It is not payment: service is paid inside the",
        "  committee, and the committee is entered through reputation you earn.",
        "",
    };
    EXPECT_EQ(report.lines, expected);
    // Adds a check that the output ends with a newline, which the line-by-line comparison does not
    // show.
    EXPECT_EQ(result.out.back(), '\n');
    // A bare name lands in the working directory and touches no other directory.
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
}

// The first run creates the key. The chmod to 0644 then makes the final mode check show that the
// reuse road leaves the file's mode as it found it.
TEST(ReuseRoad, SameVoteKeyFreshProofAndTheFileUntouched) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    const RunResult first = claim(key_file);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string key_text = test_support::read_file(key_file);
    ::chmod(key_file.c_str(), 0644);

    // --force without --rotate changes nothing; a generic-format mask names the same key.
    RunOptions options;
    // run() is called directly because claim() always passes kMask. The leading " \t" and trailing
    // "\r\n" around kMask42 must be trimmed before the mask is parsed.
    options.args = {"--mask", std::string(" \t") + kMask42 + "\r\n", "--key-file", key_file,
                    "--force"};
    const RunResult second = run(options);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");

    const Report a = parse_report(first.out);
    const Report b = parse_report(second.out);
    ASSERT_EQ(b.lines.size(), 22u);
    EXPECT_EQ(b.lines[3], "  * this node already had a vote key; reusing it.");
    EXPECT_EQ(b.lines[9], std::string("  mask       ") + kMask1728);
    EXPECT_EQ(a.vote_key_hex, b.vote_key_hex);
    // The vote key and the signed message are unchanged, yet the test expects a new signature on
    // each run, and both must still verify.
    EXPECT_NE(a.proof_hex, b.proof_hex);
    EXPECT_TRUE(proof_verifies(a));
    EXPECT_TRUE(proof_verifies(b));
    // The file's bytes and its 0644 mode are both unchanged, so the reuse road only reads the key
    // file.
    EXPECT_EQ(test_support::read_file(key_file), key_text);
    EXPECT_EQ(test_support::file_mode(key_file), 0644);
}

TEST(ReuseRoad, HandWrittenKeyTextsGiveTheirKeys) {
    // The vote key of a seed, whatever the case of its digits and the white space around it.
    const std::string seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    // The same seed in upper case.
    const std::string upper = "9D61B19DEFFD5A60BA844AF492EC2CC44449C5697B326919703BAC031CAE7F60";
    // The four spellings are: the plain form with a newline; upper case with a leading space and
    // tab and a CRLF ending; an escaped two-byte prefix before a doubled "0x"; and a "///ignored"
    // suffix. Each must yield the fixed vote key below.
    const std::vector<std::string> texts = {
        "0x" + seed + "\n", " \t0x" + upper + "\r\n", "\xc2\xa0" "0x0x" + seed,
        "0x" + seed + "///ignored"};
    for (const std::string& text : texts) {
        // Each spelling gets its own fresh directory, so no case can reuse a file written by
        // another.
        TempDir dir;
        test_support::write_file(dir / "key", text);
        const RunResult result = claim(dir / "key");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(parse_report(result.out).vote_key_hex,
                  "44a996beb1eef7bdcab976ab6d2ca26104834164ecf28fb375600576fcc6eb0f");
    }
}

// Each case writes a key text the tool cannot use. The run must exit 2, print nothing on standard
// output, write exactly two lines on standard error, and leave the file as it was.
TEST(ReuseRoad, UnusableKeyTextIsRefusedWithoutShowingIt) {
    const std::string seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    struct Case {
        std::string text;
        std::string reason_start;  // the reason's name; positions are checked in unit tests
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \n\t", ""},
        {"//node", ""},
        {"///secretpassword", ""},
        {"0x" + seed.substr(0, 62), "InvalidSeed"},
        {"0X" + seed, "InvalidPhrase"},
        {"0x" + seed + "\n0x" + seed + "\n", "InvalidFormat"},
        {"abandon abandon abandon", "InvalidPhrase"},
    };
    // When reason_start is empty, the 0-length substring compared below is also empty, so only the
    // prefix is checked for those cases.
    for (const Case& c : cases) {
        TempDir dir;
        const std::string key_file = dir / "key";
        test_support::write_file(key_file, c.text);
        const RunResult result = claim(key_file);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const std::vector<std::string> lines = test_support::split_lines(result.err);
        ASSERT_EQ(lines.size(), 2u) << result.err;
        // The first error line names the key file and the problem, and the second suggests
        // --rotate.
        const std::string prefix = "  x " + key_file + " does not contain a usable key: ";
        ASSERT_EQ(lines[0].substr(0, prefix.size()), prefix);
        EXPECT_EQ(lines[0].substr(prefix.size(), c.reason_start.size()), c.reason_start);
        EXPECT_EQ(lines[1], "    re-run with --rotate to mint a fresh one.");
        // No piece of the key text shows in what was printed.
        const std::string reason = lines[0].substr(prefix.size());
        // None of these pieces of the texts above may be echoed in the reason: the first 8 seed
        // digits, the password, a phrase word, or "node".
        for (std::string piece : {seed.substr(0, 8), std::string("secretpassword"),
                                  std::string("abandon"), std::string("node")}) {
            EXPECT_EQ(reason.find(piece), std::string::npos) << reason;
        }
        EXPECT_EQ(test_support::read_file(key_file), c.text);
    }
}

// Three read failures: a directory, bytes that are not UTF-8, and a 0600 file read as kNobody.
// Each must give exit 2 and one standard-error line ending in the OS error text, with nothing on
// standard output.
TEST(ReuseRoad, ReadFailures) {
    TempDir dir;
    test_support::write_file(dir / "latin1", "0x\xff\xfe");
    // Written with mode 0600, so the kNobody run below gets a permission error when it reads the
    // file.
    test_support::write_file(dir / "private", "0x00", 0600);
    ::mkdir((dir / "a-directory").c_str(), 0755);

    struct Case {
        std::string key_file;
        bool as_ordinary_user;
        std::string error;
    };
    const std::vector<Case> cases = {
        {dir / "a-directory", false, "Is a directory (os error 21)"},
        {dir / "latin1", false, "stream did not contain valid UTF-8"},
        {dir / "private", true, "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        // Only the "private" case drops to kNobody. The other two run with the test's own
        // identity.
        if (c.as_ordinary_user) options.uid = test_support::kNobody;
        const RunResult result = claim(c.key_file, {}, options);
        EXPECT_EQ(result.status, 2) << c.key_file;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "  x cannot read " + c.key_file + ": " + c.error + "\n");
    }
    // The file that is not UTF-8 is still byte for byte what was written.
    EXPECT_EQ(test_support::read_file(dir / "latin1"), "0x\xff\xfe");
}

// Key paths with doubled slashes, "." and ".." parts. The resulting tree must hold only the
// directories the path really needs.
TEST(CreationRoad, MakesTheMissingParentsWhateverDotsThePathHolds) {
    struct Case {
        std::string key_file;             // relative to an empty working directory
        std::vector<std::string> tree;    // what the directory then holds, sorted
    };
    // In "x/../y/k", x is created so that "x/.." can resolve, and the key lands in y/k. The tree
    // therefore holds "x", "y" and "y/k".
    const std::vector<Case> cases = {
        {"a/b/k", {"a", "a/b", "a/b/k"}},
        {"a//b/k", {"a", "a/b", "a/b/k"}},
        {"p/./k", {"p", "p/k"}},
        {"q/r/./k", {"q", "q/r", "q/r/k"}},
        {"v/./w/k", {"v", "v/w", "v/w/k"}},
        {"./a/./b/k", {"a", "a/b", "a/b/k"}},
        {"x/./y/./k", {"x", "x/y", "x/y/k"}},
        {"x/../y/k", {"x", "y", "y/k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key_file);
        TempDir dir;
        RunOptions options;
        options.cwd = dir.path();
        const RunResult result = claim(c.key_file, {}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> tree;
        // recursive_directory_iterator gives no set order, hence the sort below.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            tree.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
        }
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(tree, c.tree);
        // In every case the sorted tree ends with the key file, for example "y/k" after "x" and
        // "y". Its 67 bytes show a full key text was written.
        EXPECT_EQ(test_support::read_file(dir / c.tree.back()).size(), 67u);
    }
}

// Three write failures, each expected to give exit 2, nothing on standard output, and one "cannot
// write" line with the OS error.
TEST(CreationRoad, WriteFailures) {
    TempDir dir;
    // A regular file standing where a parent directory is needed, which is expected to give "File
    // exists".
    test_support::write_file(dir / "plain-file", "");
    ::mkdir((dir / "root-only").c_str(), 0755);

    struct Case {
        std::string key_file;
        RunOptions options;
        std::string error;
    };
    RunOptions as_user;
    // kNobody cannot create "new" inside the 0755 "root-only" directory, so the missing-parent
    // step fails with a permission error.
    as_user.uid = test_support::kNobody;
    RunOptions size_limited;
    // The 10-byte file-size limit is below the 67-byte key text, so the write is cut off with
    // "File too large".
    size_limited.file_size_limit = 10;
    const std::vector<Case> cases = {
        {dir / "plain-file/session.secret", {}, "File exists (os error 17)"},
        {dir / "root-only/new/session.secret", as_user, "Permission denied (os error 13)"},
        {dir / "short/session.secret", size_limited, "File too large (os error 27)"},
    };
    for (const Case& c : cases) {
        const RunResult result = claim(c.key_file, {}, c.options);
        EXPECT_EQ(result.status, 2) << c.key_file;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "  x cannot write " + c.key_file + ": " + c.error + "\n");
    }
    // The failed run left no "new" directory behind inside "root-only".
    EXPECT_EQ(test_support::list_dir(dir / "root-only"), std::vector<std::string>{});
    // The write cut short leaves an empty key file, which a later run refuses.
    EXPECT_EQ(test_support::read_file(dir / "short/session.secret"), "");
    // Without the size limit, the next run takes the reuse road on the empty file and refuses it
    // rather than writing over it.
    const RunResult again = claim(dir / "short/session.secret");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("does not contain a usable key: EmptyKeyText"), std::string::npos)
        << again.err;
}

// A failing standard output gives exit 101 with a single standard-error line. This sets it apart
// from the 2 used for refusals and the 3 used for the running-node refusal.
TEST(RunFrame, BrokenStandardOutput) {
    TempDir dir;
    const std::string key_file = dir / "session.secret";
    RunOptions broken;
    broken.out = Sink::BrokenPipe;

    // Creation road: the key file is in place before the first line of the report fails.
    const RunResult created = claim(key_file, {}, broken);
    EXPECT_EQ(created.status, 101);
    EXPECT_EQ(created.err, "failed printing to stdout: Broken pipe (os error 32)\n");
    const std::string key_text = test_support::read_file(key_file);
    EXPECT_EQ(key_text.size(), 67u);

    // Reuse road: nothing is written.
    RunOptions full;
    // Writes to /dev/full fail with "No space left on device". This run reuses the key file
    // created just above.
    full.out = Sink::DevFull;
    const RunResult reused = claim(key_file, {}, full);
    EXPECT_EQ(reused.status, 101);
    EXPECT_EQ(reused.err, "failed printing to stdout: No space left on device (os error 28)\n");
    EXPECT_EQ(test_support::read_file(key_file), key_text);
    // The reuse road still adds no file next to the key.
    EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"session.secret"});
}

// With descriptors 1 and 2 closed, a file opened during the run could take one of those numbers.
// The 67-byte size check would catch a key file that received report text that way.
TEST(RunFrame, ClosedStandardStreamsAreNotReusedForFiles) {
    TempDir dir;
    RunOptions options;
    options.out = Sink::Closed;
    options.err = Sink::Closed;
    const RunResult result = claim(dir / "session.secret", {}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(test_support::read_file(dir / "session.secret").size(), 67u);
}

// Three masks are refused: a disallowed address format, an empty string, and an address of format
// 0. Each run uses --rotate --force and a key file under a missing directory.
TEST(RunFrame, RefusedMaskTouchesNoFile) {
    struct Case {
        std::string mask;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {"5e3MP7meUMviLFSQtbP1CnXYoisYrLLBLejdDSKPcYbxJCSs",
         "  x that does not look like a mask address: Disallowed SS58 Address Format for this "
         "datatype."},
        {"", "  x that does not look like a mask address: Length is bad"},
        {"13q1VUs6nyhH9Yq5E6uuqLJ15QJ2KuNEfPFauzjYKDFXMSMY",
         "  x that address belongs to another network (format 0), not to Velmorant."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RunOptions options;
        options.args = {"--mask", c.mask, "--rotate", "--force", "--key-file", dir / "new/key"};
        const RunResult result = run(options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The refusal is exactly two standard-error lines: the reason, then a hint about where the
        // address comes from.
        EXPECT_EQ(result.err, c.first_line +
                                  "\n    it is the address you copied when you created your mask "
                                  "in the browser.\n");
        // The directory stays empty, so the mask is checked before any directory or key file is
        // made.
        EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{});
    }
}

// If the refusal itself cannot be printed, the run ends with 101 instead of 2.
TEST(RunFrame, RefusedMaskWithBrokenStandardErrorIsAnInternalFailure) {
    RunOptions options;
    options.args = {"--mask", "not-an-address"};
    options.err = Sink::BrokenPipe;
    EXPECT_EQ(run(options).status, 101);
}

TEST(RunFrame, MemoryThatCannotBeHadAborts) {
#if defined(TALLYHOOK_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
    // A key file larger than the address space the run may have.
    TempDir dir;
    const std::string key_file = dir / "huge";
    test_support::write_file(key_file, "");
    // Makes a 536870912-byte (512 MiB) file without writing its contents, while the run may only
    // have 268435456 bytes (256 MiB) of address space.
    ASSERT_EQ(::truncate(key_file.c_str(), 512L << 20), 0);
    RunOptions options;
    options.address_space_limit = 256UL << 20;
    const RunResult result = claim(key_file, {}, options);
    // The failed allocation aborts the run, so the result carries SIGABRT rather than an exit
    // status.
    EXPECT_EQ(result.signal, SIGABRT);
    // The request is the file's size and a little more.
    EXPECT_TRUE(result.err.starts_with("memory allocation of 5368709")) << result.err;
    EXPECT_TRUE(result.err.ends_with(" bytes failed\n")) << result.err;
    EXPECT_EQ(result.out, "");
#endif
}

}  // namespace
