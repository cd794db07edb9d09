/*
 * Builds the tool's command declaration, hands the process arguments to the parser, and moves each
 * parsed value into Args. The parser returns either an Exit, for a help request or a command-line
 * error, which is printed here and ends the run by throwing, or a ParseResult from which each
 * field is taken by its id. A value that is missing is reported the way the parser reports errors,
 * using a freshly built declaration. A value of the wrong type is an internal failure.
 */
#include "args.h"

#include <optional>
#include <utility>
#include <variant>

#include "console.h"
#include "platform/cli/parser.h"

// A function-local static, so the reference handed to the declaration as a default stays valid for
// the whole process, whenever it is first asked for.
const std::string& default_false() {
    static const std::string text = "false";
    return text;
}

cli::Command build_cli() {
    cli::Command command;
    command.name = "tallyhook";
    command.about =
        "Prints the two PUBLIC values your mask needs in order to claim this node as yours.";
    command.after_help =
        "Safety: rotating always keeps a dated 0600 backup of the previous key, and refuses to run "
        "while a node visible from here is using it. That check cannot see a node running inside "
        "a container when this is run from the host \u2014 the backup is what covers that case.";
    command.group = cli::Group{"Args", {"mask", "key_file", "rotate", "force"}, true, false};
    command.args = {
        {"mask", "mask", "MASK", true, true, std::nullopt, cli::ValueType::Text,
         "Your mask's address (the one you created in the browser)"},
        {"key_file", "key-file", "KEY_FILE", true, false, std::string(DEFAULT_KEY_FILE),
         cli::ValueType::Text,
         "Where the node's vote key lives. Created with 0600 permissions if missing"},
        {"rotate", "rotate", "ROTATE", false, false, default_false(), cli::ValueType::Bool,
         "Mint a NEW vote key even if one exists (use when replacing a machine)"},
        {"force", "force", "FORCE", false, false, default_false(), cli::ValueType::Bool,
         "Rotate even though a node is RUNNING with this key. Only for someone who knows the node "
         "will be restarted and re-claimed: until then its votes count for nobody"},
    };
    return command;
}

namespace {

// The parser yields either the value or a TakeFailure. Both failure branches throw (end_run and
// internal_failure are noreturn), so no value is returned past them.
template <class T>
T take(cli::ParseResult& result, std::string_view id) {
    auto taken = result.template take<T>(id);
    if (T* value = std::get_if<T>(&taken)) return std::move(*value);
    if (std::get<cli::TakeFailure>(taken) == cli::TakeFailure::Missing) {
        // The declaration is rebuilt to word the message; build_cli returns the same declaration
        // on every call.
        const cli::Exit exit = cli::missing_argument_error(build_cli(), result.program(), id);
        cli::write_exit(exit);
        console::end_run(exit.status);
    }
    // Reached for any TakeFailure other than Missing.
    console::internal_failure("internal error: the command-line value '" + std::string(id) +
                              "' is not of the type asked for");
}

// Takes the values out in field order; the parse result is released on return.
Args take_args(cli::ParseResult result) {
    // A braced initializer is evaluated left to right, so a missing "mask" is reported before a
    // missing "key_file".
    return Args{take<std::string>(result, "mask"), take<std::string>(result, "key_file"),
                take<bool>(result, "rotate"), take<bool>(result, "force")};
}

}  // namespace

Args parse_args(int argc, char** argv) {
    auto outcome = cli::parse(build_cli(), argc, argv);
    // The Exit carries both the text and the status (0 for help, 2 for an error); the ParseResult
    // is taken only when no Exit came back.
    if (const cli::Exit* exit = std::get_if<cli::Exit>(&outcome)) {
        cli::write_exit(*exit);
        console::end_run(exit->status);
    }
    return take_args(std::move(std::get<cli::ParseResult>(outcome)));
}
