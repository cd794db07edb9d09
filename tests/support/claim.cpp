#include "support/claim.h"

#include <gtest/gtest.h>

#include "platform/hex.h"
#include "platform/sr25519.h"

namespace test_support {

RunOptions claim_options(const std::string& key_file, const std::vector<std::string>& flags,
                         RunOptions options) {
    // Any args already in options are replaced, and the caller's flags always follow these four.
    options.args = {"--mask", kMask, "--key-file", key_file};
    options.args.insert(options.args.end(), flags.begin(), flags.end());
    return options;
}

RunResult claim(const std::string& key_file, const std::vector<std::string>& flags,
                RunOptions options) {
    return run(claim_options(key_file, flags, std::move(options)));
}

Report parse_report(const std::string& out, std::size_t lines_before) {
    constexpr std::size_t kReportLines = 22;
    const std::vector<std::string> lines = split_lines(out);
    Report report;
    // EXPECT rather than ASSERT, so the calling test goes on and reports its own failures as well.
    EXPECT_EQ(lines.size(), lines_before + kReportLines) << out;
    // With fewer than 22 lines the report comes back empty, and the indexing below is never
    // reached.
    if (lines.size() < kReportLines) return report;
    // The report is always the last 22 lines, whatever was printed before it.
    report.lines.assign(lines.end() - kReportLines, lines.end());
    const std::string vote_key_label = "  vote key   0x";
    const std::string proof_label = "  proof      0x";
    EXPECT_TRUE(report.lines[10].starts_with(vote_key_label)) << out;
    EXPECT_TRUE(report.lines[11].starts_with(proof_label)) << out;
    report.vote_key_hex = report.lines[10].substr(vote_key_label.size());
    report.proof_hex = report.lines[11].substr(proof_label.size());
    return report;
}

std::string vote_key_of(const std::string& key_text) {
    sr25519::Seed seed{};
    // Only the exact form is accepted: 67 bytes, "0x", 64 hex digits, and a final newline.
    // Anything else returns a string that never equals a hex key.
    if (key_text.size() != 67 || !key_text.starts_with("0x") || key_text.back() != '\n' ||
        !hex_decode(std::string_view(key_text).substr(2, 64), seed)) {
        return "not a key text";
    }
    return hex_encode(sr25519::KeyPair::from_seed(seed).public_key());
}

}  // namespace test_support
