// The operating-system calls the tool makes, with their errors in one textual form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace os {

// An I/O error as the user reads it: the C library's text and " (os error N)", or a fixed text.
class IoError {
public:
    static IoError from_errno(int code);
    static IoError fixed(std::string_view text);

    const std::string& text() const { return text_; }
    // The errno value, or 0 for a fixed text.
    int code() const { return code_; }

private:
    IoError(std::string text, int code) : text_(std::move(text)), code_(code) {}
    std::string text_;
    int code_;
};

inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kWriteZero = "failed to write whole buffer";
inline constexpr std::string_view kTreeExhausted = "failed to create whole tree";
inline constexpr std::string_view kReplacedWhileWritten =
    "the file was replaced or removed while this run wrote it";

// The operating system's random source failed; the run ends as an internal failure.
class RandomSourceError : public std::runtime_error {
public:
    explicit RandomSourceError(const IoError& error) : std::runtime_error(error.text()) {}
};

// The answer of stat(2), following symbolic links. Only ENOENT and ENOTDIR say that nothing is
// there; any other failure (EIO, EACCES, ELOOP, ...) says nothing about the file and is the error.
struct Existence {
    bool exists = false;
    bool is_directory = false;
    std::optional<IoError> error;
};
Existence query_existence(const std::string& path);

// Reads the whole file as bytes, as File::read_all does.
std::optional<IoError> read_whole_file(const std::string& path, std::string& out);

// lstat(2): whether the path itself is a symbolic link.
std::variant<bool, IoError> is_symbolic_link(const std::string& path);

// realpath(3): the absolute path with every symbolic link resolved.
std::variant<std::string, IoError> real_path(const std::string& path);

// mkdir(2) with mode 0777 (less the umask); returns the errno, or 0.
int make_directory(const std::string& path);

// Syncs a directory, so that the entries made in it are on disk. A file system that cannot sync
// a directory (EINVAL) is left as it is.
std::optional<IoError> sync_directory(const std::string& path);

// unlink(2).
std::optional<IoError> remove_file(const std::string& path);

// An open file, closed when this goes. Every open is close-on-exec and repeated when interrupted;
// a file it creates gets mode 0600 less the umask.
class File {
public:
    static std::variant<File, IoError> open_to_read(const std::string& path);
    // An existing file, to read and then write over; a link is followed.
    static std::variant<File, IoError> open_to_rewrite(const std::string& path);
    // An existing file, to write (not truncated); a link is followed.
    static std::variant<File, IoError> open_to_write(const std::string& path);
    // A new file, or the one already there (not truncated); a link is followed, and one that
    // points nowhere makes the file where it points.
    static std::variant<File, IoError> create_or_open(const std::string& path);
    // A new file; anything at the path, a link that points nowhere included, fails (EEXIST).
    static std::variant<File, IoError> create_new(const std::string& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Takes the exclusive advisory lock (flock) without waiting; it holds until this goes. A lock
    // that another open of the file holds fails with EWOULDBLOCK (os error 11), and so does any
    // other failure that cannot tell, with its own error; a file system that has no such locks
    // (ENOLCK, EOPNOTSUPP, EINVAL) leaves the file unlocked.
    std::optional<IoError> lock();
    std::variant<std::uint64_t, IoError> size() const;
    // Reads from the offset to the end, wiping storage that held earlier, smaller copies, since a
    // key file is read this way.
    std::optional<IoError> read_all(std::string& out);
    std::optional<IoError> write_all(std::string_view bytes);
    // Cuts the file to length 0; the next write goes to its start.
    std::optional<IoError> clear();
    std::optional<IoError> sync();
    // Closes the descriptor that wrote and reports what the close says: some file systems report
    // a failed write only there. A duplicate keeps the file open, and its lock held, until this
    // goes, so that a failed close can still be made up for through this object.
    std::optional<IoError> check_close();
    // Whether `path`, with its links followed as an open follows them, still names this file and
    // the file still has a link: the lock belongs to the open file, not to the path. Nothing when
    // it does; kReplacedWhileWritten when it does not; the error of a query that cannot tell.
    std::optional<IoError> check_still_at(const std::string& path) const;

private:
    explicit File(int fd) : fd_(fd) {}
    static std::variant<File, IoError> open(const std::string& path, int flags);
    int fd_;
};

// Writes all of `bytes` to the descriptor, repeating interrupted and short writes. A write that
// accepts no bytes fails with kWriteZero.
std::optional<IoError> write_all(int fd, std::string_view bytes);

// No core file, and no other user's process may attach: the vote key's secret lives in memory.
bool forbid_core_dumps();
// The leak checker of a sanitizer build attaches at exit, which a process that forbids core
// dumps refuses to an ordinary user; called once the run's secrets are gone. Elsewhere a no-op.
void let_leak_checker_attach();

// Fills `out` from getrandom(2), waiting for the pool; throws RandomSourceError on failure.
void fill_random(std::uint8_t* out, std::size_t size);

// Whole seconds since the Unix epoch by the real-time clock; 0 before the epoch.
std::uint64_t unix_seconds();

// Reads a directory's entries one at a time ("." and ".." skipped).
class DirectoryReader {
public:
    explicit DirectoryReader(const char* path);
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool is_open() const { return dir_ != nullptr; }
    // The next entry's name; nullopt at the end or when reading fails.
    std::optional<std::string> next();

private:
    void* dir_;
};

}  // namespace os
