/*
 * Keeps text as a list of styled parts and renders it as one string, with escape sequences around
 * styled parts only when colour is on. colour_inputs_for reads the environment and the terminal
 * check for one descriptor, colour_enabled turns those inputs into a yes or no, and that answer is
 * what render takes.
 */
#include "platform/cli/styled_text.h"

#include <unistd.h>

#include <cstdlib>

namespace cli {

namespace {

// Plain has no sequence, so render never wraps plain parts; the return after the switch covers
// values outside the enum.
std::string_view start_sequence(Style style) {
    switch (style) {
        case Style::Plain:
            return "";
        case Style::Error:
            return "\x1b[1m\x1b[31m";
        case Style::Heading:
            return "\x1b[1m\x1b[4m";
        case Style::Literal:
            return "\x1b[1m";
        case Style::Valid:
            return "\x1b[32m";
        case Style::Invalid:
            return "\x1b[33m";
    }
    return "";
}

constexpr std::string_view kReset = "\x1b[0m";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool set_and_not_empty(const std::optional<std::string>& value) {
    return value.has_value() && !value->empty();
}

}  // namespace

StyledText& StyledText::add(std::string_view text, Style style) {
    // Adjacent plain parts are merged; styled parts stay apart so that each gets its own reset.
    if (style == Style::Plain && !parts_.empty() && parts_.back().style == Style::Plain) {
        // For example, add("a") then add("b") leaves one part "ab", while two Literal adds leave
        // two parts.
        parts_.back().text += text;
    } else {
        parts_.push_back({std::string(text), style});
    }
    return *this;
}

StyledText& StyledText::append(const StyledText& other) {
    for (const Part& part : other.parts_) add(part.text, part.style);
    return *this;
}

std::string StyledText::render(bool colour) const {
    std::string out;
    for (const Part& part : parts_) {
        if (colour && part.style != Style::Plain) {
            out += start_sequence(part.style);
            out += part.text;
            out += kReset;
        } else {
            out += part.text;
        }
    }
    return out;
}

// The checks run in order and the first that applies decides: a non-empty NO_COLOR beats a
// non-empty CLICOLOR_FORCE, which beats CLICOLOR=0 and the terminal test. On a terminal with
// TERM=dumb and neither CLICOLOR nor CI set, the result is false.
bool colour_enabled(const ColourInputs& inputs) {
    if (set_and_not_empty(inputs.no_color)) return false;
    if (set_and_not_empty(inputs.clicolor_force)) return true;
    if (inputs.clicolor == "0") return false;
    if (!inputs.is_terminal) return false;
    return (inputs.term.has_value() && *inputs.term != "dumb") || inputs.clicolor.has_value() ||
           inputs.ci.has_value();
}

ColourInputs colour_inputs_for(int fd) {
    ColourInputs inputs;
    inputs.no_color = environment("NO_COLOR");
    inputs.clicolor_force = environment("CLICOLOR_FORCE");
    inputs.clicolor = environment("CLICOLOR");
    inputs.term = environment("TERM");
    inputs.ci = environment("CI");
    inputs.is_terminal = ::isatty(fd) == 1;
    return inputs;
}

}  // namespace cli
