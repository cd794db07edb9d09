// Text with styled parts, rendered with or without colour, and the rule that decides colour for
// one output stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class Style { Plain, Error, Heading, Literal, Valid, Invalid };

class StyledText {
  public:
    StyledText& add(std::string_view text, Style style = Style::Plain);
    StyledText& append(const StyledText& other);
    StyledText& newline() { return add("\n"); }

    // With colour, each styled part is its start sequence, the part and ESC "[0m"; without, the
    // plain characters alone.
    std::string render(bool colour) const;

  private:
    struct Part {
        std::string text;
        Style style;
    };
    std::vector<Part> parts_;
};

// What the colour decision looks at, so that it can be tried without a terminal.
struct ColourInputs {
    std::optional<std::string> no_color;
    std::optional<std::string> clicolor_force;
    std::optional<std::string> clicolor;
    std::optional<std::string> term;
    std::optional<std::string> ci;
    bool is_terminal = false;
};

bool colour_enabled(const ColourInputs& inputs);

// The process environment and whether `fd` is a terminal.
ColourInputs colour_inputs_for(int fd);

}  // namespace cli
