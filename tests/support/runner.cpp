/*
 * Starts a program in a forked child with each standard stream wired as RunOptions asks, then
 * reads the captured streams until each has ended and reaps the child. run builds the argument and
 * environment vectors before the fork, so the child only moves descriptors, sets limits and
 * identity, and execs. make_stream gives a child end, which the parent closes after the fork, and
 * a parent end, which drain reads. Both are opened close-on-exec, so only the copies on 0, 1 and 2
 * reach the program. TempDir, FakeNode and the file helpers supply the directories, node processes
 * and file checks that tests need around a run.
 */
#include "support/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

// The message appends strerror(errno), so callers call this right after the failing call, before
// anything else can change errno.
[[noreturn]] void die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The parent's end of one standard stream of the child.
struct Stream {
    int child_fd = -1;   // what the child gets (-1: close it)
    int parent_fd = -1;  // what the runner reads (-1: nothing)
};

// Closed and ToStdout leave both ends at -1. For ToStdout the child later copies its descriptor 1
// onto 2.
Stream make_stream(Sink sink, const RunOptions& options) {
    Stream s;
    switch (sink) {
        case Sink::Capture: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) die("pipe");
            s.parent_fd = fds[0];
            s.child_fd = fds[1];
            break;
        }
        case Sink::Closed:
            break;
        // The read end is closed at once, so the child's writes go to a pipe with no reader.
        case Sink::BrokenPipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) die("pipe");
            ::close(fds[0]);
            s.child_fd = fds[1];
            break;
        }
        case Sink::DevFull:
            s.child_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            if (s.child_fd < 0) die("open /dev/full");
            break;
        case Sink::Terminal: {
            int master, slave;
            struct winsize size {};
            // A program that asks the terminal for its size gets terminal_columns columns and 24
            // rows.
            size.ws_col = options.terminal_columns;
            size.ws_row = 24;
            if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) die("openpty");
            ::fcntl(master, F_SETFD, FD_CLOEXEC);
            ::fcntl(slave, F_SETFD, FD_CLOEXEC);
            // Raw output: the terminal must hand back exactly the bytes written ("\n", not "\r\n").
            struct termios mode;
            ::tcgetattr(slave, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(slave, TCSANOW, &mode);
            s.parent_fd = master;
            s.child_fd = slave;
            break;
        }
        case Sink::File:
            // The file is created or truncated with mode 0644, less the runner's own umask.
            s.child_fd = ::open(options.file_path.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
            if (s.child_fd < 0) die("open " + options.file_path);
            break;
        case Sink::ToStdout:
            break;
    }
    return s;
}

// Drains the readable descriptors into the strings until every one has ended.
void drain(std::vector<std::pair<int, std::string*>> sources) {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        for (auto& [fd, _] : sources) fds.push_back({fd, POLLIN, 0});
        if (fds.empty()) return;
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        // Walking backwards lets sources[i] be erased without shifting the lower entries, which
        // still line up with fds.
        for (std::size_t i = fds.size(); i-- > 0;) {
            // A writer's close shows as POLLHUP here, and the read below then returns 0.
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sources[i].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {  // end, or EIO once a terminal's last user went
                ::close(fds[i].fd);
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

// A copy of the program that an ordinary user may run, wherever the build lives.
std::string runnable_copy(const std::string& program, const std::string& dir) {
    // The copy sits in a fresh TempDir (mode 0755) with mode 0755, so a dropped uid can reach and
    // execute it.
    const std::string copy = dir + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

}  // namespace

RunResult run(const RunOptions& options) {
    // copy_dir lives until run returns, so the copy stays in place while the child runs.
    std::optional<TempDir> copy_dir;
    std::string program = options.program;
    if (options.uid) {
        copy_dir.emplace();
        program = runnable_copy(program, copy_dir->path());
    }

    Stream out = make_stream(options.out, options);
    Stream err = make_stream(options.err, options);

    std::vector<std::string> argv_storage;
    // With a wrapper, argv is the wrapper's words, then the program path, then args, and execve
    // runs wrapper.front(); argv0 is not used then.
    if (!options.wrapper.empty()) {
        argv_storage = options.wrapper;
        argv_storage.push_back(program);
        program = options.wrapper.front();
    } else if (options.argv0) {
        argv_storage.push_back(*options.argv0);
    }
    // With argv0 at nullopt and no args, argv holds only the terminating null.
    argv_storage.insert(argv_storage.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage = options.env;
    if (!options.preload.empty()) env_storage.push_back("LD_PRELOAD=" + options.preload);
#if defined(TALLYHOOK_SANITIZED)
    std::vector<std::string> asan_options;
    // LeakSanitizer cannot attach to a process that is traced already.
    if (!options.wrapper.empty()) asan_options.push_back("detect_leaks=0");
    // A preloaded library stands before the sanitizer's runtime, which it otherwise refuses.
    if (!options.preload.empty()) asan_options.push_back("verify_asan_link_order=0");
    if (!asan_options.empty()) {
        std::string joined = "ASAN_OPTIONS=";
        // The result is, for example, "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0" once
        // pop_back drops the trailing colon.
        for (const std::string& option : asan_options) joined += option + ":";
        joined.pop_back();
        env_storage.push_back(joined);
    }
#endif
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Every string and vector the child needs is built before this point, so the child allocates
    // nothing.
    const pid_t pid = ::fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        if (out.child_fd >= 0) ::dup2(out.child_fd, 1); else ::close(1);
        // With ToStdout both descriptors share one open file; if stdout is closed, stderr is
        // closed too.
        if (options.err == Sink::ToStdout) {
            if (out.child_fd >= 0) ::dup2(1, 2); else ::close(2);
        } else if (err.child_fd >= 0) {
            ::dup2(err.child_fd, 2);
        } else {
            ::close(2);
        }
        // If the runner had descriptor 0 closed, open returned 0 itself and closing it would undo
        // the dup.
        if (devnull > 2) ::close(devnull);
        // The new session detaches the child from the runner's controlling terminal.
        if (options.out == Sink::Terminal || options.err == Sink::Terminal) ::setsid();
        ::umask(options.umask);
        // The exit codes 126 (chdir), 125 (identity drop) and 127 (exec) tell the failures apart
        // in result.status.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        // With SIGXFSZ at its default, a write past the limit ends the child by that signal, which
        // shows in result.signal.
        if (options.file_size_limit) {
            ::signal(SIGXFSZ, SIG_DFL);
            struct rlimit limit {*options.file_size_limit, *options.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit) {
            struct rlimit limit {*options.address_space_limit, *options.address_space_limit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (options.uid) {
            // The groups and the gid are changed before setuid, because once root is dropped they
            // can no longer be changed; the uid doubles as the gid.
            if (::setgroups(0, nullptr) != 0 || ::setgid(*options.uid) != 0 ||
                ::setuid(*options.uid) != 0) {
                ::_exit(125);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }

    // Without these closes the parent would hold the pipes' write ends itself, and drain would
    // never see an end.
    if (out.child_fd >= 0) ::close(out.child_fd);
    if (err.child_fd >= 0) ::close(err.child_fd);

    RunResult result;
    std::vector<std::pair<int, std::string*>> sources;
    if (out.parent_fd >= 0) sources.emplace_back(out.parent_fd, &result.out);
    if (err.parent_fd >= 0) sources.emplace_back(err.parent_fd, &result.err);
    // Draining before waitpid keeps a child that fills a pipe from blocking forever; run returns
    // only once every captured stream has ended.
    drain(std::move(sources));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) die("waitpid");
    }
    // When the child was killed by a signal, status keeps its -1.
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

TempDir::TempDir() {
    char pattern[] = "/tmp/tallyhook-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) die("mkdtemp");
    path_ = pattern;
    // Searchable by the ordinary user that permission tests run as.
    ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Restore permissions that tests took away, so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped so that chmod does not follow a link out of the tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(path_, ignored);
}

// The ready pipe's write end becomes the child's stdout. If exec fails, _exit closes it, the read
// gets 0 and the constructor throws.
FakeNode::FakeNode(const std::vector<std::string>& argv) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) die("pipe");
    std::vector<std::string> storage = argv;
    std::vector<char*> args;
    for (auto& a : storage) args.push_back(a.data());
    args.push_back(nullptr);
    // The fake node starts with an empty environment.
    char* const envp[] = {nullptr};
    pid_ = ::fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
        ::dup2(ready[1], 1);
        ::execve(FAKE_NODE_BIN, args.data(), envp);
        ::_exit(127);
    }
    ::close(ready[1]);
    char byte;
    ssize_t n;
    do {
        n = ::read(ready[0], &byte, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    if (n != 1) throw std::runtime_error("fake node did not start");
}

FakeNode::~FakeNode() {
    ::kill(pid_, SIGKILL);
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> under_strace(std::vector<std::string> options) {
    std::vector<std::string> wrapper = {"/usr/bin/strace"};
    // strace writes its trace to stderr by default, so /dev/null keeps it out of the program's
    // captured stderr unless the caller names a file.
    if (std::find(options.begin(), options.end(), "-o") == options.end()) {
        wrapper.insert(wrapper.end(), {"-o", "/dev/null"});
    }
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    // "--" ends strace's options, so the program path that run appends is not read as one.
    wrapper.push_back("--");
    return wrapper;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) die("open " + path);
    // A short write counts as a failure.
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        ::close(fd);
        die("write " + path);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t file_mode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) die("stat " + path);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type.
    return st.st_mode & 07777;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Examples: "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, "a" gives {"a"} and ""
    // gives no lines.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace test_support
