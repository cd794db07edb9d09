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

// The operating system's random source failed; the run ends as an internal failure.
class RandomSourceError : public std::runtime_error {
public:
    explicit RandomSourceError(const IoError& error) : std::runtime_error(error.text()) {}
};

// The answer of stat(2), following symbolic links. Only ENOENT and ENOTDIR say that nothing is
// there; any other failure (EIO, EACCES, ELOOP, ...) says nothing about the file and is the error.
struct Existence {
    bool exists = false;
    std::optional<IoError> error;
};
Existence query_existence(const std::string& path);

// stat(2), following symbolic links; any failure reads as "no".
bool is_directory(const std::string& path);

// Reads the whole file as bytes. Storage that held earlier, smaller copies of the content is
// wiped before it is freed, since a key file is read this way.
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

enum class OpenMode {
    truncate,    // truncate the file there, or create one as fill_empty does
    fill_empty,  // create, or fill an empty file there; content there fails with EEXIST, untouched
    exclusive,   // create as a new file; anything there fails with EEXIST
};

struct FileWrite {
    std::optional<IoError> error;
    bool created = false;  // a new directory entry may have been made, which the caller must sync
};

// Opens as `mode` says, writes all of `bytes`, syncs and closes, with mode 0600 less the umask
// and close-on-exec. A failed write leaves the file as far as it was written; a failed sync or
// close is a failed write.
FileWrite write_file(const std::string& path, std::string_view bytes, OpenMode mode);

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
