/*
 * Builds the parser's help page, usage lines and error messages as StyledText. Every error shares
 * one frame: error_start writes the styled "error:" prefix, and finish_error adds the usage line
 * when there is one, then the '--help' hint. display_form spells an option as plain text and
 * add_option writes the same characters styled, so widths measured with one match what the other
 * writes.
 */
#include "platform/cli/messages.h"

#include <algorithm>

namespace cli {

namespace {

void add_option(StyledText& text, const Arg& arg) {
    text.add("--" + arg.long_name, Style::Literal);
    if (arg.takes_value) text.add(" <" + arg.value_name + ">");
}

StyledText usage_start(std::string_view program) {
    StyledText text;
    text.add("Usage:", Style::Heading).add(" ").add(program, Style::Literal);
    return text;
}

StyledText error_start() {
    StyledText text;
    text.add("error:", Style::Error).add(" ");
    return text;
}

// The usage line when there is one, then the closing hint.
StyledText& finish_error(StyledText& text, const std::optional<StyledText>& usage) {
    // With a usage line, a blank line, the usage and its line end come first; either way a blank
    // line precedes the hint.
    if (usage) text.newline().append(*usage).newline();
    text.newline().add("For more information, try '").add("--help", Style::Literal).add("'.");
    return text.newline();
}

}  // namespace

const Arg& help_flag() {
    // Fields follow Arg's order: the id and long name are "help"; the value name is unused because
    // it takes no value; it is not required, has no default and is a Bool.
    static const Arg flag{"help", "help",       "HELP",          false,
                          false,  std::nullopt, ValueType::Bool, "Print help"};
    return flag;
}

std::string display_form(const Arg& arg) {
    std::string form = "--" + arg.long_name;
    if (arg.takes_value) form += " <" + arg.value_name + ">";
    return form;
}

StyledText help_page(const Command& command, std::string_view program) {
    std::vector<const Arg*> options;
    for (const Arg& arg : command.args) options.push_back(&arg);
    options.push_back(&help_flag());

    // Two spaces, the short-name slot, the widest display form and two spaces; nothing wraps.
    std::size_t widest = 0;
    for (const Arg* option : options) widest = std::max(widest, display_form(*option).size());
    // For example, a widest form of "--mask <MASK>" (13 characters) puts every help text at column
    // 21.
    const std::size_t help_column = 2 + 4 + widest + 2;

    StyledText page;
    page.add(command.about).newline().newline();
    page.append(full_usage(command, program)).newline().newline();
    page.add("Options:", Style::Heading).newline();
    for (const Arg* option : options) {
        page.add("  ");
        // The help flag is recognised by address, so the list must hold the static from
        // help_flag(); only that flag fills the short-name slot.
        if (option == &help_flag()) {
            page.add("-h", Style::Literal).add(", ");
        } else {
            page.add("    ");
        }
        add_option(page, *option);
        // The 6 covers the two leading spaces and the four-character short-name slot, so the
        // widest form is followed by exactly two spaces.
        page.add(std::string(help_column - 6 - display_form(*option).size(), ' '));
        page.add(option->help);
        // A flag's default is never shown: it takes no value.
        if (option->takes_value && option->default_text) {
            page.add(" [default: " + *option->default_text + "]");
        }
        page.newline();
    }
    page.newline().add(command.after_help).newline();
    return page;
}

StyledText full_usage(const Command& command, std::string_view program) {
    StyledText text = usage_start(program);
    // Optional options are folded into [OPTIONS]; only required ones are spelled out, in
    // declaration order.
    text.add(" [OPTIONS]");
    for (const Arg& arg : command.args) {
        if (!arg.required) continue;
        text.add(" ");
        add_option(text, arg);
    }
    return text;
}

StyledText given_usage(const Command& command, std::string_view program,
                       const std::vector<const Arg*>& counted) {
    StyledText text = usage_start(program);
    std::vector<const Arg*> shown;
    for (const Arg& arg : command.args) {
        // Required options come first even when never given. Counted options already shown are not
        // repeated, so nothing appears twice.
        if (arg.required) shown.push_back(&arg);
    }
    for (const Arg* arg : counted) {
        if (std::find(shown.begin(), shown.end(), arg) == shown.end()) shown.push_back(arg);
    }
    for (const Arg* arg : shown) {
        text.add(" ");
        add_option(text, *arg);
    }
    return text;
}

StyledText group_usage(const Command& command, std::string_view program, const Arg& flag) {
    StyledText text = usage_start(program);
    const Group& group = *command.group;
    // The flag stands before the group form only when it is not itself a member.
    if (std::find(group.members.begin(), group.members.end(), flag.id) == group.members.end()) {
        text.add(" ");
        add_option(text, flag);
    }
    std::string form = " <";
    // Members are joined by "|" in the group's order, e.g. " <--a|--b <B>>". A member id that no
    // argument carries adds nothing.
    for (const std::string& member : group.members) {
        for (const Arg& arg : command.args) {
            if (arg.id != member) continue;
            if (form.size() > 2) form += "|";
            form += display_form(arg);
        }
    }
    form += ">";
    return text.add(form);
}

StyledText missing_options_error(const std::vector<const Arg*>& missing, const StyledText& usage) {
    StyledText text = error_start();
    text.add("the following required arguments were not provided:").newline();
    for (const Arg* arg : missing) text.add("  ").add(display_form(*arg), Style::Valid).newline();
    return finish_error(text, usage);
}

StyledText unexpected_argument_error(std::string_view shown,
                                     const std::optional<std::string>& suggestion,
                                     const StyledText& usage) {
    StyledText text = error_start();
    text.add("unexpected argument '").add(shown, Style::Invalid).add("' found").newline();
    if (suggestion) {
        // The tip is set off by a blank line and appears only when a suggestion exists.
        text.newline().add("  ").add("tip:", Style::Valid).add(" a similar argument exists: '");
        text.add(*suggestion, Style::Valid).add("'").newline();
    }
    return finish_error(text, usage);
}

StyledText flag_value_error(std::string_view value, const Arg& flag, const StyledText& usage) {
    StyledText text = error_start();
    text.add("unexpected value '").add(value, Style::Invalid).add("' for '");
    text.add(display_form(flag), Style::Literal).add("' found; no more were expected").newline();
    return finish_error(text, usage);
}

StyledText repeat_error(const Arg& option, const StyledText& usage) {
    StyledText text = error_start();
    text.add("the argument '").add(display_form(option), Style::Invalid);
    text.add("' cannot be used multiple times").newline();
    return finish_error(text, usage);
}

// There is no usage line here, so the message goes straight to the help hint.
StyledText missing_value_error(const Arg& option) {
    StyledText text = error_start();
    text.add("a value is required for '").add(display_form(option), Style::Literal);
    text.add("' but none was supplied").newline();
    return finish_error(text, std::nullopt);
}

StyledText invalid_utf8_error(const StyledText& usage) {
    StyledText text = error_start();
    text.add("invalid UTF-8 was detected in one or more arguments").newline();
    return finish_error(text, usage);
}

StyledText custom_error(std::string_view message, const StyledText& usage) {
    StyledText text = error_start();
    text.add(message).newline();
    return finish_error(text, usage);
}

}  // namespace cli
