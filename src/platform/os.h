// The operating-system calls the tool makes, with their errors in one textual form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

// stat(2), following symbolic links; any failure reads as "no".
bool status_exists(const std::string& path);
bool is_directory(const std::string& path);

// Reads the whole file as bytes. Storage that held earlier, smaller copies of the content is
// wiped before it is freed, since a key file is read this way.
std::optional<IoError> read_whole_file(const std::string& path, std::string& out);

// mkdir(2) with mode 0777 (less the umask); returns the errno, or 0.
int make_directory(const std::string& path);

// Opens (create and truncate, or create as new), writes all of `bytes` and closes, with mode 0600
// less the umask and close-on-exec. A failed write leaves the file as far as it was written.
std::optional<IoError> write_file(const std::string& path, std::string_view bytes, bool exclusive);

// Writes all of `bytes` to the descriptor, repeating interrupted and short writes.
// EBADF counts as done. Returns the errno of a failed write, or 0.
int write_all_fd(int fd, std::string_view bytes);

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
