#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os.h"

namespace console {

namespace {

void print_line(int fd, std::string_view stream, std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces) line += piece;
    line += '\n';
    // A descriptor that is not open for writing takes the line as done.
    if (const auto failed = os::write_all(fd, line); failed && failed->code() != EBADF) {
        internal_failure("failed printing to " + std::string(stream) + ": " + failed->text());
    }
}

}  // namespace

void out_line(std::initializer_list<std::string_view> pieces) {
    print_line(STDOUT_FILENO, "stdout", pieces);
}

void err_line(std::initializer_list<std::string_view> pieces) {
    print_line(STDERR_FILENO, "stderr", pieces);
}

void fail(int status, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) err_line({line});
    throw RunEnd{status};
}

void internal_failure(std::string_view diagnostic) {
    std::string line(diagnostic);
    line += '\n';
    (void)os::write_all(STDERR_FILENO, line);  // as far as standard error still takes it
    throw RunEnd{kStatusInternal};
}

void end_run(int status) { throw RunEnd{status}; }

}  // namespace console
