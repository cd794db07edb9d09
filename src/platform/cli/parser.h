// A small command-line parser driven by a declaration (command.h): long options, the help flag,
// the usage and error texts, and the tip for a mistyped option.
//
// It either hands back the values by id or says how the process is to end: the help page for
// standard output with status 0, or one error message for standard error with status 2. It never
// writes or exits by itself, so the caller decides how the process ends.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/cli/command.h"
#include "platform/cli/styled_text.h"

namespace cli {

inline constexpr int kStatusHelp = 0;
inline constexpr int kStatusUsage = 2;

using Value = std::variant<std::string, bool>;

enum class TakeFailure { Missing, WrongType };

class ParseResult {
  public:
    ParseResult(std::string program, std::map<std::string, Value, std::less<>> values)
        : program_(std::move(program)), values_(std::move(values)) {}

    // The program name as usage lines show it.
    const std::string& program() const { return program_; }

    // Moves the id's value out and removes its entry.
    template <class T>
    std::variant<T, TakeFailure> take(std::string_view id) {
        const auto found = values_.find(id);
        if (found == values_.end()) return TakeFailure::Missing;
        T* value = std::get_if<T>(&found->second);
        if (value == nullptr) return TakeFailure::WrongType;
        T taken = std::move(*value);
        values_.erase(found);
        return taken;
    }

  private:
    std::string program_;
    std::map<std::string, Value, std::less<>> values_;
};

enum class Stream { Out, Err };

// The process is to end: `text` goes to `stream`, then the status.
struct Exit {
    int status;
    Stream stream;
    StyledText text;
};

// {program} from the program path (the first element of argv), else the command's name.
std::string program_name(const Command& command, int argc, const char* const* argv);

// Reads argv[1..argc) against the declaration, which is consumed.
std::variant<ParseResult, Exit> parse(Command command, int argc, const char* const* argv);

// The error for a value that the caller expected in the parse result and did not find.
Exit missing_argument_error(const Command& command, std::string_view program, std::string_view id);

// Writes the text to the stream's descriptor, coloured by that stream's colour rule. A failed
// write is ignored: the status stays what it is.
void write_exit(const Exit& exit);

}  // namespace cli
