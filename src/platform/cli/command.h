// The declaration of a command line, as data: what the parser reads, prints and hands back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class ValueType { Text, Bool };

// One long option. An option that takes a value takes exactly one; a flag takes none and yields
// "true" when given, its default text otherwise.
struct Arg {
    std::string id;
    std::string long_name;   // without the leading "--"
    std::string value_name;  // shown as " <VALUE_NAME>"; never shown for a flag
    bool takes_value = false;
    bool required = false;
    std::optional<std::string> default_text;  // converted by `type` like a typed value
    ValueType type = ValueType::Text;
    std::string help;
};

// A named set of arguments. The parser supports the form the tool declares: members may be given
// together and the group itself is not required, so it adds no rule on what is accepted; it only
// shows up as its usage form in some errors.
struct Group {
    std::string id;
    std::vector<std::string> members;  // argument ids, in declaration order
    bool multiple = true;
    bool required = false;
};

// A command without subcommands. The parser adds the help flag (-h, --help) after the arguments;
// there is no version flag.
struct Command {
    std::string name;  // shown in usage lines when the program path gives no usable name
    std::string about;
    std::string after_help;
    std::optional<Group> group;
    std::vector<Arg> args;
};

}  // namespace cli
