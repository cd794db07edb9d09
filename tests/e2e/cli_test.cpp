// The built tool's command line: help and usage errors on the right stream with the right
// status, colour only where the colour rule allows it, and write failures that change nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/runner.h"

namespace {

using test_support::RunOptions;
using test_support::Sink;

const std::string kHelpPage =
    "Prints the two PUBLIC values your mask needs in order to claim this node as yours.\n"
    "\n"
    "Usage: tallyhook [OPTIONS] --mask <MASK>\n"
    "\n"
    "Options:\n"
    "      --mask <MASK>          Your mask's address (the one you created in the browser)\n"
    "      --key-file <KEY_FILE>  Where the node's vote key lives. Created with 0600 permissions "
    "if missing [default: /opt/velmorant/session.secret]\n"
    "      --rotate               Mint a NEW vote key even if one exists (use when replacing a "
    "machine)\n"
    "      --force                Rotate even though a node is RUNNING with this key. Only for "
    "someone who knows the node will be restarted and re-claimed: until then its votes count for "
    "nobody\n"
    "  -h, --help                 Print help\n"
    "\n"
    "Safety: rotating always keeps a dated 0600 backup of the previous key, and refuses to run "
    "while a node visible from here is using it. That check cannot see a node running inside a "
    "container when this is run from the host \xe2\x80\x94 the backup is what covers that case.\n";

const std::string kBogus =
    "error: unexpected argument '--bogus' found\n"
    "\n"
    "Usage: tallyhook [OPTIONS] --mask <MASK>\n"
    "\n"
    "For more information, try '--help'.\n";

std::string without_escapes(const std::string& text) {
    return std::regex_replace(text, std::regex("\x1b\\[[0-9]+m"), "");
}

RunOptions help(Sink out, std::vector<std::string> env = {}) {
    RunOptions options;
    options.args = {"--help"};
    options.out = out;
    options.env = std::move(env);
    return options;
}

TEST(CommandLineE2e, HelpGoesToStandardOutputWithStatus0) {
    const auto result = test_support::run(help(Sink::Capture, {"TERM=xterm"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHelpPage);
    EXPECT_EQ(result.err, "");
}

TEST(CommandLineE2e, HelpIsColouredOnATerminalAndTheSameAtAnyWidth) {
    RunOptions narrow = help(Sink::Terminal, {"CLICOLOR_FORCE=1"});
    narrow.terminal_columns = 40;
    RunOptions wide = narrow;
    wide.terminal_columns = 200;
    const auto at_40 = test_support::run(narrow);
    const auto at_200 = test_support::run(wide);
    EXPECT_EQ(at_40.status, 0);
    EXPECT_EQ(at_40.out, at_200.out);
    EXPECT_NE(at_40.out.find("\x1b[1m\x1b[4mOptions:\x1b[0m\n"), std::string::npos);
    EXPECT_NE(at_40.out.find("  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m                 Print"),
              std::string::npos);
    EXPECT_EQ(without_escapes(at_40.out), kHelpPage);

    // A terminal with a usable TERM is enough; NO_COLOR switches it off again.
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=xterm"})).out, at_40.out);
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=xterm", "NO_COLOR=1"})).out, kHelpPage);
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=dumb"})).out, kHelpPage);
}

TEST(CommandLineE2e, HelpIntoAFileIsPlain) {
    test_support::TempDir dir;
    RunOptions options = help(Sink::File, {"TERM=xterm"});
    options.file_path = dir / "help.txt";
    EXPECT_EQ(test_support::run(options).status, 0);
    EXPECT_EQ(test_support::read_file(options.file_path), kHelpPage);
}

TEST(CommandLineE2e, ErrorIsColouredOnlyOnATerminalStandardError) {
    RunOptions options;
    options.args = {"--bogus"};
    options.err = Sink::Terminal;
    options.env = {"TERM=xterm"};
    const auto coloured = test_support::run(options);
    EXPECT_EQ(coloured.status, 2);
    EXPECT_EQ(coloured.out, "");
    EXPECT_EQ(coloured.err.rfind("\x1b[1m\x1b[31merror:\x1b[0m unexpected argument "
                                 "'\x1b[33m--bogus\x1b[0m' found\n",
                                 0),
              0u);
    EXPECT_EQ(without_escapes(coloured.err), kBogus);

    options.env = {"TERM=xterm", "NO_COLOR=1"};
    EXPECT_EQ(test_support::run(options).err, kBogus);

    // Colour is decided per stream: a terminal on standard output does not colour the error.
    options.env = {"TERM=xterm"};
    options.out = Sink::Terminal;
    options.err = Sink::Capture;
    EXPECT_EQ(test_support::run(options).err, kBogus);
}

TEST(CommandLineE2e, FailedWritesOfTheParserTextsKeepTheStatus) {
    for (Sink sink : {Sink::Closed, Sink::BrokenPipe, Sink::DevFull}) {
        const auto result = test_support::run(help(sink));
        EXPECT_EQ(result.status, 0) << static_cast<int>(sink);
        EXPECT_EQ(result.err, "");
    }
    for (Sink sink : {Sink::Closed, Sink::BrokenPipe, Sink::DevFull}) {
        RunOptions options;
        options.args = {"--bogus"};
        options.err = sink;
        const auto result = test_support::run(options);
        EXPECT_EQ(result.status, 2) << static_cast<int>(sink);
        EXPECT_EQ(result.out, "");
    }
}

TEST(CommandLineE2e, UsageLinesNameTheProgramByItsLastComponent) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> rows = {
        {"/usr/local/sbin/claim-node", "claim-node"},
        {"", "tallyhook"},
        {"bin/..", "tallyhook"},
        {"bin/\xff", "tallyhook"},
        {std::nullopt, "tallyhook"},
    };
    for (const auto& [argv0, name] : rows) {
        RunOptions options;
        options.argv0 = argv0;
        if (argv0) options.args = {"--bogus"};
        const auto result = test_support::run(options);
        EXPECT_EQ(result.status, 2);
        if (argv0) {
            EXPECT_NE(result.err.find("\nUsage: " + name + " [OPTIONS] --mask <MASK>\n"),
                      std::string::npos)
                << result.err;
        } else {
            // An empty argument vector: nothing to parse, so only --mask is missing.
            EXPECT_EQ(result.err,
                      "error: the following required arguments were not provided:\n"
                      "  --mask <MASK>\n\nUsage: tallyhook --mask <MASK>\n\n"
                      "For more information, try '--help'.\n");
        }
    }
}

}  // namespace
