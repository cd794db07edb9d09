#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace os {

IoError IoError::from_errno(int code) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return IoError(std::string(text) + " (os error " + std::to_string(code) + ")", code);
}

IoError IoError::fixed(std::string_view text) {
    return IoError(std::string(text), 0);
}

bool status_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

int open_retrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Moves `buffer` into storage of `capacity` bytes, wiping the old storage.
void grow_wiping(std::string& buffer, std::size_t used, std::size_t capacity) {
    std::string bigger(capacity, '\0');
    std::memcpy(bigger.data(), buffer.data(), used);
    sodium_memzero(buffer.data(), buffer.size());
    buffer.swap(bigger);
}

}  // namespace

std::optional<IoError> read_whole_file(const std::string& path, std::string& out) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return IoError::from_errno(errno);

    struct stat st;
    std::size_t capacity = 64;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        capacity = static_cast<std::size_t>(st.st_size) + 1;

    std::string buffer(capacity, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size()) grow_wiping(buffer, used, buffer.size() * 2);
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            sodium_memzero(buffer.data(), buffer.size());
            ::close(fd);
            return IoError::from_errno(error);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer.resize(used);
    out.swap(buffer);
    sodium_memzero(buffer.data(), buffer.size());
    return std::nullopt;
}

int make_directory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EBADF) return 0;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::optional<IoError> write_file(const std::string& path, std::string_view bytes, bool exclusive) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = open_retrying(path.c_str(), flags, 0600);
    if (fd < 0) return IoError::from_errno(errno);

    std::optional<IoError> result;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result = IoError::from_errno(errno);
            break;
        }
        if (n == 0) {
            result = IoError::fixed(kWriteZero);
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);  // its result is not looked at: the file is written in place, without sync
    return result;
}

void fill_random(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw RandomSourceError(IoError::from_errno(errno));
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint64_t unix_seconds() {
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec);
}

DirectoryReader::DirectoryReader(const char* path) : dir_(::opendir(path)) {}

DirectoryReader::~DirectoryReader() {
    if (dir_ != nullptr) ::closedir(static_cast<DIR*>(dir_));
}

std::optional<std::string> DirectoryReader::next() {
    if (dir_ == nullptr) return std::nullopt;
    for (;;) {
        const dirent* entry = ::readdir(static_cast<DIR*>(dir_));
        if (entry == nullptr) return std::nullopt;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        return std::string(name);
    }
}

}  // namespace os
