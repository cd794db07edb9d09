// The built tool's command line: help and usage errors on the right stream with the right
// status, colour only where the colour rule allows it, and write failures that change nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/help_page.h"
#include "support/runner.h"

namespace {

using test_support::RunOptions;
using test_support::Sink;

// The exact standard-error text for an unknown option with colour off. Its usage line names the
// program tallyhook.
const std::string kBogus =
    "error: unexpected argument '--bogus' found\n"
    "\n"
    "Usage: tallyhook [OPTIONS] --mask <MASK>\n"
    "\n"
    "For more information, try '--help'.\n";

std::string without_escapes(const std::string& text) {
    // Removes escapes of the form ESC [ digits m, such as ESC[1m. Sequences with several numbers
    // joined by ';' are left in place.
    return std::regex_replace(text, std::regex("\x1b\\[[0-9]+m"), "");
}

// Builds a --help run whose standard output goes to `out`, with the given environment entries.
// Standard error keeps the RunOptions default.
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
    EXPECT_EQ(result.out, test_support::kHelpPage);
    EXPECT_EQ(result.err, "");
}

TEST(CommandLineE2e, HelpIsColouredOnATerminalAndTheSameAtAnyWidth) {
    // Colour is forced, and the same help is run at 40 and at 200 columns. Equal outputs show that
    // the terminal width changes nothing.
    RunOptions narrow = help(Sink::Terminal, {"CLICOLOR_FORCE=1"});
    narrow.terminal_columns = 40;
    RunOptions wide = narrow;
    wide.terminal_columns = 200;
    const auto at_40 = test_support::run(narrow);
    const auto at_200 = test_support::run(wide);
    EXPECT_EQ(at_40.status, 0);
    EXPECT_EQ(at_40.out, at_200.out);
    // The heading is bold and underlined, then reset.
    EXPECT_NE(at_40.out.find("\x1b[1m\x1b[4mOptions:\x1b[0m\n"), std::string::npos);
    EXPECT_NE(at_40.out.find("  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m                 Print"),
              std::string::npos);
    // With the escapes stripped, the coloured page is exactly the plain one, so colour only adds
    // escapes.
    EXPECT_EQ(without_escapes(at_40.out), test_support::kHelpPage);

    // A terminal with a usable TERM is enough; NO_COLOR switches it off again.
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=xterm"})).out, at_40.out);
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=xterm", "NO_COLOR=1"})).out,
              test_support::kHelpPage);
    // A terminal whose TERM is dumb gets the plain page.
    EXPECT_EQ(test_support::run(help(Sink::Terminal, {"TERM=dumb"})).out, test_support::kHelpPage);
}

TEST(CommandLineE2e, HelpIntoAFileIsPlain) {
    test_support::TempDir dir;
    RunOptions options = help(Sink::File, {"TERM=xterm"});
    options.file_path = dir / "help.txt";
    EXPECT_EQ(test_support::run(options).status, 0);
    EXPECT_EQ(test_support::read_file(options.file_path), test_support::kHelpPage);
}

TEST(CommandLineE2e, ErrorIsColouredOnlyOnATerminalStandardError) {
    RunOptions options;
    options.args = {"--bogus"};
    options.err = Sink::Terminal;
    options.env = {"TERM=xterm"};
    const auto coloured = test_support::run(options);
    EXPECT_EQ(coloured.status, 2);
    EXPECT_EQ(coloured.out, "");
    // An rfind at position 0 is a prefix test: the error must start with a bold red "error:" and
    // show the argument in yellow.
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

// Whether standard output is closed, a broken pipe or a full device, the help run still ends with
// status 0 and prints nothing on standard error. The usage error still ends with status 2.
TEST(CommandLineE2e, FailedWritesOfTheParserTextsKeepTheStatus) {
    for (Sink sink : {Sink::Closed, Sink::BrokenPipe, Sink::DevFull}) {
        const auto result = test_support::run(help(sink));
        // The sink's number names the failing case in the message.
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
    // Each row pairs argv[0] with the name the usage line must show. Most rows expect the last
    // path component, but tallyhook is expected for an empty value, a value ending in "..", a last
    // component that is not valid UTF-8, and no argv[0] at all.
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
        // Without argv[0] the run gets no arguments either.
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
