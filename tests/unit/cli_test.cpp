// The command line as the user meets it: which command lines give which Args, and the exact
// help page, usage lines, errors, tips and colours of the parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "console.h"
#include "platform/cli/jaro.h"
#include "platform/cli/messages.h"
#include "platform/cli/parser.h"
#include "platform/cli/styled_text.h"
#include "support/help_page.h"

namespace {

// What one parse produced: args is set only when the command line was accepted, and then status is
// 0; otherwise status, stream and text come from the cli::Exit the parser returned.
struct Outcome {
    std::optional<Args> args;
    int status = -1;
    cli::Stream stream = cli::Stream::Err;
    std::string text;  // rendered without colour
};

// Runs the parser on the tool's declaration; argv[0] is `argv0`.
Outcome parse(const std::vector<std::string>& arguments, const std::string& argv0 = "tallyhook") {
    // argv[0] goes first so the vector mirrors what main receives; storage owns the strings and
    // must outlive argv, whose pointers point into it.
    std::vector<std::string> storage{argv0};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // A trailing null pointer as in a real argv; argc below counts only the strings, not this
    // entry.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // cli::parse returns either an Exit, holding a help page or an error as styled text, or a
    // parse result; only the Exit alternative is inspected here.
    auto parsed = cli::parse(build_cli(), argc, argv.data());
    Outcome outcome;
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        outcome.status = exit->status;
        outcome.stream = exit->stream;
        // render(false) drops the colour codes so rows can compare against the plain strings
        // defined below.
        outcome.text = exit->text.render(false);
    } else {
        // A command line that parses goes through the tool's own take-out as well.
        outcome.args = parse_args(argc, argv.data());
        outcome.status = 0;
    }
    return outcome;
}

// The key file Args gets when --key-file is absent, taken from the same macro the tool is built
// with.
const std::string kDefault(DEFAULT_KEY_FILE);
const std::string kMore = "\nFor more information, try '--help'.\n";
// kFull is the usage line when nothing narrows it; kGroup is the grouped form that some flag-value
// errors print instead, as the rows below show.
const std::string kFull = "\nUsage: tallyhook [OPTIONS] --mask <MASK>\n";
const std::string kGroup =
    "\nUsage: tallyhook <--mask <MASK>|--key-file <KEY_FILE>|--rotate|--force>\n";

// Builds a usage line from options that each already begin with a space, so usage(" --mask
// <MASK>") gives the line "Usage: tallyhook --mask <MASK>" framed by newlines.
std::string usage(const std::string& options) {
    return "\nUsage: tallyhook" + options + "\n";
}
std::string unexpected(const std::string& shown) {
    return "error: unexpected argument '" + shown + "' found\n";
}
std::string tip(const std::string& suggestion) {
    return "\n  tip: a similar argument exists: '" + suggestion + "'\n";
}
std::string flag_value(const std::string& value, const std::string& flag) {
    return "error: unexpected value '" + value + "' for '" + flag +
           "' found; no more were expected\n";
}
// A repeat always ends with kFull, never a narrowed line, so this helper carries the whole
// message.
std::string repeated(const std::string& option) {
    return "error: the argument '" + option + "' cannot be used multiple times\n" + kFull + kMore;
}
// A missing value prints no usage line at all, only the pointer to --help.
std::string no_value(const std::string& option) {
    return "error: a value is required for '" + option + "' but none was supplied\n" + kMore;
}
// The missing-mask error always lists just --mask, followed by a usage line the caller picks.
std::string missing_mask(const std::string& usage_line) {
    return "error: the following required arguments were not provided:\n  --mask <MASK>\n" +
           usage_line + kMore;
}
// Invalid UTF-8 inside a value gets this one fixed message whatever the value was, with the full
// usage line.
const std::string kInvalidUtf8 =
    "error: invalid UTF-8 was detected in one or more arguments\n" + kFull + kMore;

// Args is compared field by field; these four fields are all that the rows check.
bool same_args(const Args& a, const Args& b) {
    return a.mask == b.mask && a.key_file == b.key_file && a.rotate == b.rotate &&
           a.force == b.force;
}

struct Accepted {
    std::vector<std::string> arguments;
    Args expected;
};

TEST(CommandLine, AcceptedCommandLinesGiveTheirArgs) {
    // Rows list mask, key file, rotate and force. Values pass through byte for byte: surrounding
    // spaces, a leading "~", empty values, a lone "-" and a value starting with "-" after "=" all
    // survive, and a trailing "--" ends options harmlessly.
    const std::vector<Accepted> rows = {
        {{"--mask", "A"}, {"A", kDefault, false, false}},
        {{"--mask=A"}, {"A", kDefault, false, false}},
        {{"--rotate", "--key-file", "k", "--mask", "A", "--force"}, {"A", "k", true, true}},
        {{"--force", "--mask=A", "--key-file=k", "--rotate"}, {"A", "k", true, true}},
        {{"--mask", "A", "--force"}, {"A", kDefault, false, true}},
        {{"--mask", " A ", "--key-file", " ~/keys/x "}, {" A ", " ~/keys/x ", false, false}},
        {{"--mask", "A", "--key-file", "rel/k"}, {"A", "rel/k", false, false}},
        {{"--mask="}, {"", kDefault, false, false}},
        {{"--mask", ""}, {"", kDefault, false, false}},
        {{"--mask", "A", "--key-file="}, {"A", "", false, false}},
        {{"--mask", "-"}, {"-", kDefault, false, false}},
        {{"--mask=-abc"}, {"-abc", kDefault, false, false}},
        {{"--mask=a=b,c"}, {"a=b,c", kDefault, false, false}},
        {{"--mask", "A", "--"}, {"A", kDefault, false, false}},
        {{"--mask", "\xc3\xa9"}, {"\xc3\xa9", kDefault, false, false}},
    };
    // SCOPED_TRACE labels any failure with the row's arguments; the ASSERT ends the test before an
    // empty args could be dereferenced.
    for (const Accepted& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const Outcome outcome = parse(row.arguments);
        ASSERT_TRUE(outcome.args.has_value()) << outcome.text;
        EXPECT_TRUE(same_args(*outcome.args, row.expected))
            << outcome.args->mask << "|" << outcome.args->key_file << "|" << outcome.args->rotate
            << outcome.args->force;
    }
}

struct Refused {
    std::vector<std::string> arguments;
    std::string stderr_text;
};

// A narrowed usage line lists --mask <MASK> first, then the recognised arguments in typed order, a
// tipped name included; as the rows show, an unknown name with nothing recognised before it, a
// stray short option, a positional value and a repeat print kFull instead.
TEST(CommandLine, ErrorsGoToStandardErrorWithStatus2) {
    // Tips need Jaro similarity above 0.7 against a long name: "mas" to "mask" scores (1 + 3/4 +
    // 1) / 3 ≈ 0.92 and "Mask" scores (3/4 + 3/4 + 1) / 3 ≈ 0.83 since M and m differ, while
    // "file" matches one letter of "key-file" for (1/4 + 1/8 + 1) / 3 ≈ 0.46, so --file gets no
    // tip.
    const std::vector<Refused> rows = {
        // Missing --mask: the usage line counts what was given.
        {{}, missing_mask(usage(" --mask <MASK>"))},
        {{"--rotate", "--force"}, missing_mask(usage(" --mask <MASK> --rotate --force"))},
        {{"--key-file", "k"}, missing_mask(usage(" --mask <MASK> --key-file <KEY_FILE>"))},
        // Unexpected long options, with and without a tip.
        {{"--mas"}, unexpected("--mas") + tip("--mask") + usage(" --mask <MASK>") + kMore},
        {{"--keyfile"},
         unexpected("--keyfile") + tip("--key-file") +
             usage(" --mask <MASK> --key-file <KEY_FILE>") + kMore},
        {{"--h"}, unexpected("--h") + tip("--help") + usage(" --mask <MASK> --help") + kMore},
        {{"--bogus"}, unexpected("--bogus") + kFull + kMore},
        {{"--file"}, unexpected("--file") + kFull + kMore},
        {{"--version"}, unexpected("--version") + kFull + kMore},
        {{"--bogus=1"}, unexpected("--bogus") + kFull + kMore},
        {{"--=x"}, unexpected("--") + kFull + kMore},
        {{"--Mask"}, unexpected("--Mask") + tip("--mask") + usage(" --mask <MASK>") + kMore},
        // Exactly 0.7 similar to "rotate": not enough for a tip.
        {{"--rotqq"}, unexpected("--rotqq") + kFull + kMore},
        {{"--rotate", "--bogus"}, unexpected("--bogus") + usage(" --mask <MASK> --rotate") + kMore},
        {{"--mask", "A", "--bogus"}, unexpected("--bogus") + usage(" --mask <MASK>") + kMore},
        {{"--mask", "A", "--key-file", "k", "--bogus"},
         unexpected("--bogus") + usage(" --mask <MASK> --key-file <KEY_FILE>") + kMore},
        {{"--force", "--rotat"},
         unexpected("--rotat") + tip("--rotate") + usage(" --mask <MASK> --force --rotate") +
             kMore},
        {{"--rotate", "--rotate", "--bogus"}, repeated("--rotate")},
        // Other unexpected arguments: no tip, the full usage line.
        {{"-x"}, unexpected("-x") + kFull + kMore},
        {{"-xh"}, unexpected("-x") + kFull + kMore},
        {{"-V"}, unexpected("-V") + kFull + kMore},
        {{"-\xc3\xa9z"}, unexpected("-\xc3\xa9") + kFull + kMore},
        {{"--mask", "-abc"}, unexpected("-a") + kFull + kMore},
        {{"--mask", "A", "B"}, unexpected("B") + kFull + kMore},
        {{"--", "--mask", "A"}, unexpected("--mask") + kFull + kMore},
        {{"--mask", "--", "A"}, unexpected("A") + kFull + kMore},
        {{"-"}, unexpected("-") + kFull + kMore},
        {{""}, unexpected("") + kFull + kMore},
        {{"help"}, unexpected("help") + kFull + kMore},
        // Repeats.
        {{"--mask", "A", "--mask", "B"}, repeated("--mask <MASK>")},
        {{"--mask=A", "--mask=B"}, repeated("--mask <MASK>")},
        {{"--force", "--force"}, repeated("--force")},
        {{"--mask", "A", "--key-file", "a", "--key-file", "b"}, repeated("--key-file <KEY_FILE>")},
        // A value attached to a flag.
        {{"--rotate=yes"},
         flag_value("yes", "--rotate") + usage(" --mask <MASK> --rotate") + kMore},
        {{"--force="}, flag_value("", "--force") + usage(" --mask <MASK> --force") + kMore},
        {{"--rotate=false"},
         flag_value("false", "--rotate") + usage(" --mask <MASK> --rotate") + kMore},
        {{"--rotate", "--force=1"}, flag_value("1", "--force") + kGroup + kMore},
        {{"--mask", "A", "--rotate=yes"},
         flag_value("yes", "--rotate") + usage(" --mask <MASK> --rotate") + kMore},
        {{"--mask=A", "--rotate=yes"}, flag_value("yes", "--rotate") + kGroup + kMore},
        {{"--mask", "A", "--force", "--rotate=yes"},
         flag_value("yes", "--rotate") + kGroup + kMore},
        {{"--help=1"}, flag_value("1", "--help") + usage(" --mask <MASK> --help") + kMore},
        {{"--mask=A", "--help="},
         flag_value("", "--help") +
             usage(" --help <--mask <MASK>|--key-file <KEY_FILE>|--rotate|--force>") + kMore},
        // A missing value, reported only when the next argument is not itself in error.
        {{"--mask"}, no_value("--mask <MASK>")},
        {{"--mask", "--"}, no_value("--mask <MASK>")},
        {{"--mask", "--rotate"}, no_value("--mask <MASK>")},
        {{"--mask", "--key-file=x"}, no_value("--mask <MASK>")},
        {{"--mask", "--help"}, no_value("--mask <MASK>")},
        {{"--mask", "-h"}, no_value("--mask <MASK>")},
        {{"--mask", "A", "--key-file"}, no_value("--key-file <KEY_FILE>")},
        {{"--mask", "A", "--mask"}, no_value("--mask <MASK>")},
        {{"--mask", "--bogus"}, unexpected("--bogus") + kFull + kMore},
        {{"--mask", "--rotate=1"},
         flag_value("1", "--rotate") + usage(" --mask <MASK> --rotate") + kMore},
        {{"--bogus", "--help"}, unexpected("--bogus") + kFull + kMore},
        // Invalid UTF-8: refused in a value, shown as U+FFFD elsewhere.
        {{"--mask", "A", "--key-file", "k\xff"}, kInvalidUtf8},
        {{"--mask=\xc3"}, kInvalidUtf8},
        {{"--mask", "\xed\xa0\x80"}, kInvalidUtf8},
        {{"a\xffz"}, unexpected("a\xef\xbf\xbdz") + kFull + kMore},
        {{"--b\xff"}, unexpected("--b\xef\xbf\xbd") + kFull + kMore},
        {{"-\xff"}, unexpected("-\xef\xbf\xbd") + kFull + kMore},
        {{"-\xe2\x82x"}, unexpected("-\xef\xbf\xbdx") + kFull + kMore},
        {{"--rotate=\xff"},
         flag_value("\xef\xbf\xbd", "--rotate") + usage(" --mask <MASK> --rotate") + kMore},
    };
    // The first problem in typed order is the one reported: '--rotate --rotate --bogus' reports
    // the repeat, a missing value yields to an error in the next argument, as in '--mask --bogus',
    // and only the name before '=' or the first short letter is quoted, as in '--bogus=1' and
    // '-xh'.
    for (const Refused& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        // A value after a space that starts with '-' is read as options unless it is a lone '-',
        // so '--mask -abc' is refused on '-a' while '--mask=-abc' is accepted.
        const Outcome outcome = parse(row.arguments);
        // This ASSERT ends the whole test on the first row that parses, before its status is
        // checked.
        ASSERT_FALSE(outcome.args.has_value());
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.stream, cli::Stream::Err);
        EXPECT_EQ(outcome.text, row.stderr_text);
    }
}

// Help wins over anything typed after it and over a missing value, so '--help --bogus', '-hx',
// '-h=1' and '--help --mask' print the page, while '--bogus --help', '--mask --help' and
// '--help=1' fail in the previous test.
TEST(CommandLine, HelpRequestsPrintThePageOnStandardOutput) {
    const std::vector<std::vector<std::string>> rows = {
        {"-h"},  {"--help"}, {"--mask", "X", "--help"}, {"--help", "--bogus"},
        {"-hx"}, {"-h=1"},   {"--rotate", "-h"},        {"--help", "--mask"},
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const Outcome outcome = parse(arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.stream, cli::Stream::Out);
        // kHelpPage is the plain page; status 0 and standard output set it apart from every error.
        EXPECT_EQ(outcome.text, test_support::kHelpPage);
    }
}

// ANSI bold and reset sequences, joined to the neighbouring literals by adjacent string-literal
// concatenation.
#define BOLD "\x1b[1m"
#define RESET "\x1b[0m"

TEST(CommandLine, HelpPageInColourLinesUpLikeThePlainOne) {
    // Escape codes wrap only headings and option names, so each description column starts where it
    // does in the plain page; the name after Usage is the argv0 handed to help_page.
    const std::string expected =
        "Prints the two PUBLIC values your mask needs in order to claim this node as yours.\n"
        "\n"
        "\x1b[1m\x1b[4mUsage:" RESET " " BOLD "prog" RESET " [OPTIONS] " BOLD "--mask" RESET
        " <MASK>\n"
        "\n"
        "\x1b[1m\x1b[4mOptions:" RESET
        "\n"
        "      " BOLD "--mask" RESET
        " <MASK>          Your mask's address (the one you created in the browser)\n"
        "      " BOLD "--key-file" RESET
        " <KEY_FILE>  Where the node's vote key lives. Created with 0600 permissions if missing "
        "[default: /opt/velmorant/session.secret]\n"
        "      " BOLD "--rotate" RESET
        "               Mint a NEW vote key even if one exists (use when replacing a machine)\n"
        "      " BOLD "--force" RESET
        "                Rotate even though a node is RUNNING with this key. Only for someone who "
        "knows the node will be restarted and re-claimed: until then its votes count for nobody\n"
        "  " BOLD "-h" RESET ", " BOLD "--help" RESET
        "                 Print help\n"
        "\n"
        "Safety: rotating always keeps a dated 0600 backup of the previous key, and refuses to "
        "run while a node visible from here is using it. That check cannot see a node running "
        "inside a container when this is run from the host \xe2\x80\x94 the backup is what covers "
        "that case.\n";
    // render(true) is asked for directly, so the terminal and environment play no part here.
    EXPECT_EQ(cli::help_page(build_cli(), "prog").render(true), expected);
}

// Each style once: error, heading, literal, valid, invalid.
TEST(CommandLine, ErrorsInColour) {
    // Builds argv as parse() does but with const char* pointers, skips parse_args and renders with
    // colour.
    const auto coloured = [](const std::vector<std::string>& arguments) {
        std::vector<std::string> storage{"tallyhook"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<const char*> argv;
        for (const std::string& s : storage) argv.push_back(s.c_str());
        auto parsed = cli::parse(build_cli(), static_cast<int>(argv.size()), argv.data());
        // std::get throws if the parser accepted the line, which fails the test instead of
        // comparing text.
        return std::get<cli::Exit>(parsed).text.render(true);
    };
    // The error label and the closing hint are the same in every case; full is the coloured kFull.
    const std::string error = "\x1b[1m\x1b[31merror:" RESET " ";
    const std::string more = "\nFor more information, try '" BOLD "--help" RESET "'.\n";
    const std::string full = "\n\x1b[1m\x1b[4mUsage:" RESET " " BOLD "tallyhook" RESET
                             " [OPTIONS] " BOLD "--mask" RESET " <MASK>\n";

    // The typed name is wrapped in the invalid style, escape 33, while the tip label and suggested
    // name use the valid style, escape 32, which the next row also puts on the required --mask.
    EXPECT_EQ(coloured({"--mas"}), error +
                                       "unexpected argument '\x1b[33m--mas" RESET
                                       "' found\n\n  \x1b[32mtip:" RESET
                                       " a similar argument exists: '\x1b[32m--mask" RESET
                                       "'\n"
                                       "\n\x1b[1m\x1b[4mUsage:" RESET " " BOLD "tallyhook" RESET
                                       " " BOLD "--mask" RESET " <MASK>\n" +
                                       more);
    EXPECT_EQ(coloured({}), error +
                                "the following required arguments were not provided:\n  "
                                "\x1b[32m--mask <MASK>" RESET
                                "\n"
                                "\n\x1b[1m\x1b[4mUsage:" RESET " " BOLD "tallyhook" RESET " " BOLD
                                "--mask" RESET " <MASK>\n" +
                                more);
    // An empty value still gets its colour codes, with nothing between them.
    EXPECT_EQ(coloured({"--mask=A", "--force="}),
              error +
                  "unexpected value '\x1b[33m" RESET "' for '" BOLD "--force" RESET
                  "' found; no more were expected\n"
                  "\n\x1b[1m\x1b[4mUsage:" RESET " " BOLD "tallyhook" RESET
                  " <--mask <MASK>|--key-file <KEY_FILE>|--rotate|--force>\n" +
                  more);
    EXPECT_EQ(coloured({"--mask=A", "--help=x"}),
              error +
                  "unexpected value '\x1b[33mx" RESET "' for '" BOLD "--help" RESET
                  "' found; no more were expected\n"
                  "\n\x1b[1m\x1b[4mUsage:" RESET " " BOLD "tallyhook" RESET " " BOLD "--help" RESET
                  " <--mask <MASK>|--key-file <KEY_FILE>|--rotate|--force>\n" +
                  more);
    // A repeat prints the full usage line in colour as well.
    EXPECT_EQ(coloured({"--rotate", "--rotate"}),
              error + "the argument '\x1b[33m--rotate" RESET "' cannot be used multiple times\n" +
                  full + more);
    // A missing value shows the option and its placeholder in the literal style and prints no
    // usage line.
    EXPECT_EQ(coloured({"--key-file"}), error +
                                            "a value is required for '" BOLD
                                            "--key-file <KEY_FILE>" RESET
                                            "' but none was supplied\n" +
                                            more);
}

// The usage line names the last non-empty path component, skipping trailing slashes and '.'; when
// that leaves nothing, '..', or a last component that is not valid UTF-8, 'tallyhook' is used,
// while invalid bytes in an earlier component do not matter.
TEST(CommandLine, ProgramNameIsTheLastComponentOfTheProgramPath) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"tallyhook", "tallyhook"},
        {"/usr/local/bin/claim-node", "claim-node"},
        {"./claim", "claim"},
        {"bin//claim/", "claim"},
        {"bin/claim/.", "claim"},
        {"na\xc3\xafve", "na\xc3\xafve"},
        {"", "tallyhook"},
        {"/", "tallyhook"},
        {"./.", "tallyhook"},
        {"/usr/bin/..", "tallyhook"},
        {"/usr/bin/x\xff", "tallyhook"},
        {"x\xff/claim", "claim"},
    };
    for (const auto& [path, name] : rows) {
        SCOPED_TRACE(path);
        // --bogus is used because its error carries the full usage line, where the name appears.
        EXPECT_EQ(parse({"--bogus"}, path).text, unexpected("--bogus") + "\nUsage: " + name +
                                                     " [OPTIONS] --mask <MASK>\n" + kMore);
    }
    // With argc 0 and no argv at all, program_name falls back to the same name.
    EXPECT_EQ(cli::program_name(build_cli(), 0, nullptr), "tallyhook");
}

// Traced through the rows: a non-empty NO_COLOR turns colour off even against CLICOLOR_FORCE; a
// non-empty CLICOLOR_FORCE turns it on without a terminal and over CLICOLOR=0; otherwise a
// terminal is needed, CLICOLOR=0 turns colour off, and an unset or 'dumb' TERM does too unless
// CLICOLOR or CI is set, even to empty. An empty TERM counts as usable.
TEST(CommandLine, ColourRule) {
    // nullptr: the variable is not set.
    struct Row {
        const char* no_color;
        const char* clicolor_force;
        const char* clicolor;
        const char* term;
        const char* ci;
        bool terminal;
        bool colour;
    };
    const std::vector<Row> rows = {
        {nullptr, nullptr, nullptr, "xterm", nullptr, true, true},
        {nullptr, nullptr, nullptr, "xterm", nullptr, false, false},
        {nullptr, nullptr, nullptr, nullptr, nullptr, true, false},
        {nullptr, nullptr, nullptr, "dumb", nullptr, true, false},
        {nullptr, nullptr, "1", "dumb", nullptr, true, true},
        {nullptr, nullptr, "", "dumb", nullptr, true, true},
        {nullptr, nullptr, nullptr, "dumb", "", true, true},
        {nullptr, nullptr, nullptr, "", nullptr, true, true},
        {"1", nullptr, nullptr, "xterm", nullptr, true, false},
        {"", nullptr, nullptr, "xterm", nullptr, true, true},
        {"1", "1", nullptr, nullptr, nullptr, false, false},
        {nullptr, "1", nullptr, nullptr, nullptr, false, true},
        {nullptr, "", nullptr, "xterm", nullptr, false, false},
        {nullptr, "1", "0", nullptr, nullptr, false, true},
        {nullptr, nullptr, "0", "xterm", "1", true, false},
    };
    // Maps a null pointer to nullopt, so unset and set-but-empty stay distinct, which several rows
    // depend on.
    const auto text = [](const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row& row = rows[i];
        cli::ColourInputs inputs;
        inputs.no_color = text(row.no_color);
        inputs.clicolor_force = text(row.clicolor_force);
        inputs.clicolor = text(row.clicolor);
        inputs.term = text(row.term);
        inputs.ci = text(row.ci);
        inputs.is_terminal = row.terminal;
        EXPECT_EQ(cli::colour_enabled(inputs), row.colour);
    }
}

// Each value is (m/|a| + m/|b| + (m − t)/m) / 3 with m matches and t transpositions: 'rotaet'
// against 'rotate' matches all six letters with the swapped 'e' and 't' as one transposition,
// giving (1 + 1 + 5/6) / 3. Lengths count characters, not bytes, since the two-byte Cyrillic
// letter leaves 'frocе' at length 5.
TEST(CommandLine, JaroSimilarity) {
    const std::vector<std::tuple<std::string, std::string, double>> rows = {
        {"h", "help", 0.75},
        {"mas", "mask", (1.0 + 0.75 + 1.0) / 3},
        {"keyfile", "key-file", (1.0 + 7.0 / 8 + 1.0) / 3},
        {"frocе", "force", (4.0 / 5 + 4.0 / 5 + 3.0 / 4) / 3},  // Cyrillic "е" matches nothing
        {"rotaet", "rotate", (1.0 + 1.0 + 5.0 / 6) / 3},
        {"file", "key-file", (0.25 + 0.125 + 1.0) / 3},
        {"bogus", "mask", 0.0},
        {"", "mask", 0.0},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 1.0},
    };
    for (const auto& [typed, name, similarity] : rows) {
        SCOPED_TRACE(typed + " / " + name);
        // EXPECT_NEAR allows for rounding in the divisions; value() exposes the raw score behind
        // above_threshold().
        EXPECT_NEAR(cli::jaro_similarity(typed, name).value(), similarity, 1e-12);
    }
    // 'rotqq' matches r, o and t: (3/5 + 3/6 + 1) / 3 = 0.7 exactly, so the threshold is strict.
    EXPECT_FALSE(cli::jaro_similarity("rotqq", "rotate").above_threshold());  // exactly 0.7
    EXPECT_TRUE(cli::jaro_similarity("h", "help").above_threshold());
    // 'version' earns a tip against no long name, which is why --version is refused with kFull
    // above.
    for (const char* name : {"mask", "key-file", "rotate", "force", "help"}) {
        EXPECT_FALSE(cli::jaro_similarity("version", name).above_threshold()) << name;
    }
}

// A small declaration of its own shows that equally similar names go to the later one.
TEST(CommandLine, TipTiesGoToTheLaterOption) {
    // Two Bool flags that score the same against 'abc', each (1 + 3/4 + 1) / 3 ≈ 0.92, so only
    // their order can decide the tip.
    cli::Command command;
    command.name = "t";
    command.args = {{"abcx", "abcx", "ABCX", false, false, "false", cli::ValueType::Bool, "x"},
                    {"abcy", "abcy", "ABCY", false, false, "false", cli::ValueType::Bool, "y"}};
    const char* argv[] = {"t", "--abc"};
    auto parsed = cli::parse(command, 2, argv);
    // The narrowed usage line holds just the tipped --abcy.
    EXPECT_EQ(std::get<cli::Exit>(parsed).text.render(false),
              unexpected("--abc") + tip("--abcy") + "\nUsage: t --abcy\n" + kMore);
}

TEST(CommandLine, TakeOutMovesEachValueOnce) {
    const char* argv[] = {"tallyhook", "--mask", "A"};
    auto parsed = cli::parse(build_cli(), 3, argv);
    // std::get throws, failing the test, if this accepted line somehow produced an Exit.
    auto& result = std::get<cli::ParseResult>(parsed);
    // take moves the value out, so the second take of mask reports Missing.
    EXPECT_EQ(std::get<std::string>(result.take<std::string>("mask")), "A");
    EXPECT_EQ(std::get<cli::TakeFailure>(result.take<std::string>("mask")),
              cli::TakeFailure::Missing);
    // The wrong type reports WrongType and leaves the value in place, since the bool take that
    // follows succeeds; rotate was not typed, so it yields false.
    EXPECT_EQ(std::get<cli::TakeFailure>(result.take<std::string>("rotate")),
              cli::TakeFailure::WrongType);
    EXPECT_EQ(std::get<bool>(result.take<bool>("rotate")), false);
    // A name the declaration lacks is Missing as well, not WrongType.
    EXPECT_EQ(std::get<cli::TakeFailure>(result.take<bool>("nothing")), cli::TakeFailure::Missing);
}

TEST(CommandLine, MissingValueGuardCarriesTheFullUsageLine) {
    // Builds the error straight from an id, naming it as given with singular wording and the full
    // usage line for the program name passed in.
    const cli::Exit exit = cli::missing_argument_error(build_cli(), "prog", "key_file");
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.stream, cli::Stream::Err);
    EXPECT_EQ(exit.text.render(false),
              "error: the following required argument was not provided: key_file\n"
              "\nUsage: prog [OPTIONS] --mask <MASK>\n" +
                  kMore);
}

TEST(CommandLine, FlagDefaultTextIsMadeOnce) {
    EXPECT_EQ(default_false(), "false");
    // Equal addresses show default_false returns a reference to one object kept across calls, not
    // a new string each time.
    EXPECT_EQ(&default_false(), &default_false());
    const cli::Command command = build_cli();
    // Four declared arguments, the last two defaulting to that text.
    ASSERT_EQ(command.args.size(), 4u);
    EXPECT_EQ(command.args[2].default_text, "false");
    EXPECT_EQ(command.args[3].default_text, "false");
}

// parse_args itself writes the text and ends the run; standard error is a file here.
TEST(CommandLine, ParseArgsPrintsAndEndsTheRun) {
    // mkstemp replaces the six X's in place, so path must be a writable array; unlinking at once
    // leaves the descriptor as the only handle, and the file vanishes at close.
    char path[] = "/tmp/cli-test-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    // The real standard error is kept so it can be restored right after parse_args writes.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::setenv("CLICOLOR_FORCE", "", 1);  // a forced colour in the test's environment would differ

    char argv0[] = "tallyhook";
    char* argv[] = {argv0, nullptr};
    int status = -1;
    // parse_args ends the run by throwing console::RunEnd with the exit status; status stays -1 if
    // nothing is thrown.
    try {
        parse_args(1, argv);
    } catch (const console::RunEnd& end) {
        status = end.status;
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    // pread reads from offset 0 without moving the file position, which the writes left at the
    // end; 512 bytes is more than the expected message.
    std::string written(512, '\0');
    const ssize_t size = ::pread(file, written.data(), written.size(), 0);
    ::close(file);
    // A failed read (-1) or an empty file becomes an empty string instead of a huge resize.
    written.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    EXPECT_EQ(status, 2);
    // With no arguments the only error is the missing --mask, plain because the descriptor is a
    // file and CLICOLOR_FORCE is empty.
    EXPECT_EQ(written, missing_mask(usage(" --mask <MASK>")));
}

}  // namespace
