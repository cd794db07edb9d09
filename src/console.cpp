#include "console.h"

#include <unistd.h>

#include <string>

#include "platform/os.h"

namespace console {

namespace {

void print_line(int fd, std::string_view stream, std::initializer_list<std::string_view> pieces) {
    std::string line;
    for (std::string_view piece : pieces) line += piece;
    line += '\n';
    if (const int error = os::write_all_fd(fd, line); error != 0) {
        internal_failure("failed printing to " + std::string(stream) + ": " +
                         os::IoError::from_errno(error).text());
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
    (void)os::write_all_fd(STDERR_FILENO, line);  // as far as standard error still takes it
    throw RunEnd{kStatusInternal};
}

void end_run(int status) { throw RunEnd{status}; }

}  // namespace console
