// The parser's texts for a declaration: the help page, the three usage lines and the error
// messages, each complete with its line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/styled_text.h"

namespace cli {

// The help flag that the parser adds after the declared arguments.
const Arg& help_flag();

// "--name", and " <VALUE_NAME>" for an option that takes a value.
std::string display_form(const Arg& arg);

StyledText help_page(const Command& command, std::string_view program);

// Usage lines, without their line end.
StyledText full_usage(const Command& command, std::string_view program);
// The required options, then each counted option once, in the order given.
StyledText given_usage(const Command& command, std::string_view program,
                       const std::vector<const Arg*>& counted);
// The group's members; a flag in error that is not a member stands before them.
StyledText group_usage(const Command& command, std::string_view program, const Arg& flag);

// `shown` and `value` must already be valid UTF-8.
StyledText missing_options_error(const std::vector<const Arg*>& missing, const StyledText& usage);
StyledText unexpected_argument_error(std::string_view shown,
                                     const std::optional<std::string>& suggestion,
                                     const StyledText& usage);
StyledText flag_value_error(std::string_view value, const Arg& flag, const StyledText& usage);
StyledText repeat_error(const Arg& option, const StyledText& usage);
StyledText missing_value_error(const Arg& option);
StyledText invalid_utf8_error(const StyledText& usage);
// "error: {message}" with the usage line, for failures raised outside the reading rules.
StyledText custom_error(std::string_view message, const StyledText& usage);

}  // namespace cli
