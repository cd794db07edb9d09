/*
 * Parses argv against a Command declaration. parse checks the declaration, derives the program
 * name, then hands each argument to a Reader, and the first Exit returned (help or an error) ends
 * the parse; otherwise finish applies defaults and builds the ParseResult. An option given without
 * "=" waits, picking up the next operand as its value, and is checked and recorded only when the
 * next option or the end arrives. Errors carry kStatusUsage on standard error; help carries
 * kStatusHelp on standard output.
 */
#include "platform/cli/parser.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/cli/jaro.h"
#include "platform/cli/messages.h"
#include "platform/os.h"
#include "platform/utf8.h"

namespace cli {

namespace {

// The parser supports what it is given to read; anything else is a fault of the declaration.
void check_declaration(const Command& command) {
    // This throws instead of returning an Exit: the Reader never applies group rules, so a
    // required or exclusive group cannot be honoured.
    if (command.group && (!command.group->multiple || command.group->required)) {
        throw std::invalid_argument(
            "cli: only a group of optional members given freely is supported");
    }
    for (const Arg& arg : command.args) {
        if (arg.type == ValueType::Bool && arg.takes_value) {
            throw std::invalid_argument("cli: a truth value is only supported as a flag: " +
                                        arg.id);
        }
        // A flag's default goes through typed like a given value, so only the text "true" would
        // read as true.
        if (arg.type == ValueType::Bool && arg.default_text && *arg.default_text != "true" &&
            *arg.default_text != "false") {
            throw std::invalid_argument("cli: a flag's default must read true or false: " + arg.id);
        }
    }
}

Value typed(const Arg& arg, std::string text) {
    if (arg.type == ValueType::Bool) return text == "true";
    return text;
}

// The length of the well-formed UTF-8 character that starts `bytes`, or 0 when none does.
std::size_t leading_character_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    // Only bytes that can start a well-formed sequence give a length: 0x80–0xC1 and 0xF5 or above
    // give 0. utf8::is_valid then checks the continuation bytes.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || length > bytes.size()) return 0;
    return utf8::is_valid(bytes.substr(0, length)) ? length : 0;
}

class Reader {
  public:
    Reader(const Command& command, std::string program)
        : command_(command),
          program_(std::move(program)),
          values_(command.args.size()),
          given_(command.args.size(), false) {
        // For declared arguments, index i of options_ matches index i of values_ and given_. The
        // help flag sits one past them, at args.size(), which is what is_help tests.
        for (const Arg& arg : command.args) options_.push_back(&arg);
        options_.push_back(&help_flag());
    }

    // Reads one argument; an Exit ends the parse.
    std::optional<Exit> read(std::string_view argument) {
        // After "--", every argument, even one that looks like an option, is reported as
        // unexpected.
        if (after_separator_) return unexpected(utf8::to_lossy(argument));
        if (argument == "--") {
            after_separator_ = true;
            return std::nullopt;
        }
        if (argument.starts_with("--")) return read_long(argument.substr(2));
        if (argument.size() > 1 && argument[0] == '-') return read_short_cluster(argument);
        return read_operand(argument);
    }

    std::variant<ParseResult, Exit> finish() {
        // An option still waiting at the end takes effect first, so a trailing option without a
        // value is reported as missing its value before any missing required option.
        if (auto exit = settle_waiting()) return std::move(*exit);
        std::vector<const Arg*> missing;
        for (std::size_t i = 0; i < command_.args.size(); ++i) {
            if (command_.args[i].required && !given_[i]) missing.push_back(&command_.args[i]);
        }
        if (!missing.empty()) {
            return error(missing_options_error(missing, given_usage(command_, program_, order_)));
        }
        // Entries are made in declaration order; an argument neither given nor defaulted gets no
        // entry.
        std::map<std::string, Value, std::less<>> values;
        for (std::size_t i = 0; i < command_.args.size(); ++i) {
            const Arg& arg = command_.args[i];
            if (values_[i]) {
                values.emplace(arg.id, typed(arg, std::move(*values_[i])));
            } else if (arg.default_text) {
                values.emplace(arg.id, typed(arg, *arg.default_text));
            }
        }
        return ParseResult(std::move(program_), std::move(values));
    }

  private:
    // An option given without "=": it takes effect when the next option or the end is met.
    struct Waiting {
        std::size_t option;
        std::optional<std::string> value;
    };

    bool is_help(std::size_t option) const { return option == command_.args.size(); }

    std::optional<std::size_t> find_long(std::string_view name) const {
        for (std::size_t i = 0; i < options_.size(); ++i) {
            if (options_[i]->long_name == name) return i;
        }
        return std::nullopt;
    }

    std::optional<Exit> read_long(std::string_view rest) {
        // Everything after the first "=" is the attached value: "--key=a=b" attaches "a=b", and
        // "--key=" attaches an empty value.
        const std::size_t equals = rest.find('=');
        const std::string_view name = rest.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) attached = rest.substr(equals + 1);

        const std::optional<std::size_t> option = find_long(name);
        // An argument in error is reported before anything about the option waiting before it.
        if (!option) return unexpected_long(name);
        // Help, plain flags and attached values settle the waiting option first, so one still
        // without a value fails here as missing its value.
        if (!options_[*option]->takes_value && attached) return flag_with_value(*option, *attached);

        if (auto exit = settle_waiting()) return exit;
        if (is_help(*option)) return help();
        if (!options_[*option]->takes_value) return take_effect(*option, std::string("true"));
        if (attached) return take_effect(*option, std::string(*attached));
        // The value, if any, comes from the next operand through read_operand.
        waiting_ = Waiting{*option, std::nullopt};
        return std::nullopt;
    }

    std::optional<Exit> read_short_cluster(std::string_view argument) {
        // The help flag is the only short option; whatever follows its "h" is not read.
        if (argument[1] == 'h') {
            if (auto exit = settle_waiting()) return exit;
            return help();
        }
        const std::size_t length = leading_character_length(argument.substr(1));
        // The error shows the dash and the first character when that character decodes, e.g. "-x"
        // for "-xyz"; otherwise it shows the whole argument with ill-formed bytes replaced.
        const std::string shown =
            length == 0 ? utf8::to_lossy(argument) : std::string(argument.substr(0, 1 + length));
        return unexpected(shown);
    }

    std::optional<Exit> read_operand(std::string_view argument) {
        // A waiting option takes one operand only; a second operand, or one with nothing waiting,
        // is unexpected.
        if (waiting_ && !waiting_->value) {
            waiting_->value = std::string(argument);
            return std::nullopt;
        }
        return unexpected(utf8::to_lossy(argument));
    }

    std::optional<Exit> settle_waiting() {
        if (!waiting_) return std::nullopt;
        Waiting waiting = std::move(*waiting_);
        waiting_.reset();
        return take_effect(waiting.option, std::move(waiting.value));
    }

    std::optional<Exit> take_effect(std::size_t option, std::optional<std::string> value) {
        const Arg& arg = *options_[option];
        // Checked in this order: no value, then a repeat, then invalid UTF-8. A repeated option
        // that also holds bad bytes is reported as a repeat.
        if (!value) return error(missing_value_error(arg));
        if (given_[option]) return error(repeat_error(arg, full_usage(command_, program_)));
        if (!utf8::is_valid(*value))
            return error(invalid_utf8_error(full_usage(command_, program_)));
        given_[option] = true;
        values_[option] = std::move(*value);
        order_.push_back(&arg);
        return std::nullopt;
    }

    std::optional<Exit> unexpected_long(std::string_view name) {
        const std::string typed_name = utf8::to_lossy(name);
        std::optional<std::size_t> best;
        Similarity best_similarity;
        for (std::size_t i = 0; i < options_.size(); ++i) {
            // Every long name, help included, is scored; only scores strictly above 0.7 are
            // candidates.
            const Similarity similarity = jaro_similarity(typed_name, options_[i]->long_name);
            // Among equally similar names the later one wins.
            if (similarity.above_threshold() && (!best || !(similarity < best_similarity))) {
                best = i;
                best_similarity = similarity;
            }
        }

        // The usage lists the options already in effect, a waiting option that has its value, and
        // the suggested option; with none of these it falls back to the full usage.
        std::vector<const Arg*> counted = order_;
        if (waiting_ && waiting_->value) counted.push_back(options_[waiting_->option]);
        std::optional<std::string> suggestion;
        if (best) {
            suggestion = "--" + options_[*best]->long_name;
            counted.push_back(options_[*best]);
        }
        const StyledText usage = counted.empty() ? full_usage(command_, program_)
                                                 : given_usage(command_, program_, counted);
        return error(unexpected_argument_error("--" + typed_name, suggestion, usage));
    }

    std::optional<Exit> flag_with_value(std::size_t option, std::string_view value) {
        const Arg& flag = *options_[option];
        // The option waiting before the flag has not taken effect, so it does not count here.
        bool member_given = false;
        // When any option that took effect is a group member, the usage shows the group form
        // instead of the flag alone.
        if (command_.group) {
            for (const Arg* arg : order_) {
                const auto& members = command_.group->members;
                member_given |= std::find(members.begin(), members.end(), arg->id) != members.end();
            }
        }
        const StyledText usage = member_given ? group_usage(command_, program_, flag)
                                              : given_usage(command_, program_, {&flag});
        return error(flag_value_error(utf8::to_lossy(value), flag, usage));
    }

    // Arguments that are not long options never get a tip.
    Exit unexpected(std::string_view shown) {
        return error(
            unexpected_argument_error(shown, std::nullopt, full_usage(command_, program_)));
    }

    Exit help() const { return {kStatusHelp, Stream::Out, help_page(command_, program_)}; }

    static Exit error(StyledText text) { return {kStatusUsage, Stream::Err, std::move(text)}; }

    const Command& command_;
    std::string program_;
    std::vector<const Arg*> options_;  // the declared arguments, then the help flag
    std::vector<std::optional<std::string>> values_;
    std::vector<bool> given_;
    std::vector<const Arg*> order_;  // options in the order they took effect
    std::optional<Waiting> waiting_;
    bool after_separator_ = false;
};

}  // namespace

std::string program_name(const Command& command, int argc, const char* const* argv) {
    // Falls back to the declared name when argv[0] is missing.
    if (argc < 1 || argv[0] == nullptr) return command.name;
    const std::string_view path = argv[0];
    std::optional<std::string_view> last;
    std::size_t start = 0;
    // Keeps the last component that is neither empty nor ".", so "./bin/tool/" gives "tool". A
    // last component of "..", or one that is not valid UTF-8, falls back to the declared name.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") last = component;
        start = end + 1;
    }
    if (!last || *last == ".." || !utf8::is_valid(*last)) return command.name;
    return std::string(*last);
}

std::variant<ParseResult, Exit> parse(Command command, int argc, const char* const* argv) {
    check_declaration(command);
    Reader reader(command, program_name(command, argc, argv));
    // argv[0] is skipped; after the first Exit, later arguments are not read.
    for (int i = 1; i < argc; ++i) {
        if (auto exit = reader.read(argv[i])) return std::move(*exit);
    }
    return reader.finish();
}

Exit missing_argument_error(const Command& command, std::string_view program, std::string_view id) {
    const std::string message =
        "the following required argument was not provided: " + std::string(id);
    return {kStatusUsage, Stream::Err, custom_error(message, full_usage(command, program))};
}

void write_exit(const Exit& exit) {
    const int fd = exit.stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO;
    // Whether to colour is decided from the inputs for the chosen descriptor, so help on standard
    // output and errors on standard error are judged separately.
    const std::string bytes = exit.text.render(colour_enabled(colour_inputs_for(fd)));
    (void)os::write_all(fd, bytes);  // the status stays 0 or 2 whatever became of the text
}

}  // namespace cli
