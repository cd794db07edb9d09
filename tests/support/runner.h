// Runs the built tool (or another program) in a child process under controlled conditions.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Where a standard stream of the child goes.
enum class Sink {
    Capture,     // a pipe read by the runner
    Closed,      // the descriptor is closed when the child starts
    BrokenPipe,  // a pipe whose reader has gone
    DevFull,     // /dev/full
    Terminal,    // a pseudo-terminal, read by the runner
    File,        // a file (RunOptions::file_path), created fresh
    ToStdout,    // stderr only: the same descriptor as stdout
};

struct RunOptions {
    std::vector<std::string> args;  // after argv[0]
    // argv[0]; nullopt leaves it out (with no args too, the argument vector is empty).
    std::optional<std::string> argv0 = std::string("tallyhook");
    std::string program = TALLYHOOK_BIN;
    // A command that runs the program, such as strace with its options (the first word a full
    // path); the program's argv[0] is then its path.
    std::vector<std::string> wrapper;
    // The child's whole environment ("NAME=value"); by default empty, so colour stays off.
    std::vector<std::string> env;
    std::string cwd;  // empty: the runner's own
    mode_t umask = 022;
    std::optional<uid_t> uid;  // drop to this uid (and gid) before exec; used to test as non-root
    Sink out = Sink::Capture;
    Sink err = Sink::Capture;
    std::string file_path;  // for Sink::File
    unsigned short terminal_columns = 80;
    // RLIMIT_FSIZE in bytes, with SIGXFSZ at its default as a shell leaves it.
    std::optional<unsigned long> file_size_limit;
    std::optional<unsigned long> address_space_limit;  // RLIMIT_AS in bytes
    // A shared library loaded into the program before its own (LD_PRELOAD), such as kFailingClose.
    std::string preload;
};

// A library to preload: the close of the file named by the environment's FAILING_CLOSE_PATH
// really closes it, then fails with EIO.
inline constexpr const char* kFailingClose = FAILING_CLOSE_LIB;

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended it, or 0
    std::string out;  // what came through a captured or terminal stdout
    std::string err;  // likewise stderr (empty when it went to stdout)
};

RunResult run(const RunOptions& options);

// A fresh directory under /tmp, removed with everything in it when this goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fake node process running with the given arguments (argv[0] included) until this goes.
class FakeNode {
public:
    explicit FakeNode(const std::vector<std::string>& argv);
    ~FakeNode();
    FakeNode(const FakeNode&) = delete;
    FakeNode& operator=(const FakeNode&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// The wrapper that runs the program under strace with `options` (faults to inject, a trace
// file); the trace goes to /dev/null unless the options name a file with -o.
std::vector<std::string> under_strace(std::vector<std::string> options);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, mode_t mode = 0600);
bool exists(const std::string& path);  // lstat: a dangling link exists
mode_t file_mode(const std::string& path);
std::vector<std::string> list_dir(const std::string& path);  // sorted, without "." and ".."
std::vector<std::string> split_lines(const std::string& text);  // at "\n", the last "\n" ending a line

// An ordinary uid for permission tests (the suite runs as root in CI).
inline constexpr uid_t kNobody = 65534;

}  // namespace test_support
