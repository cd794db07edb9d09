#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

Existence query_existence(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return {true, std::nullopt};
    // Taking an unreadable disk for a missing file would let the creation road truncate a key.
    if (errno == ENOENT || errno == ENOTDIR) return {false, std::nullopt};
    return {false, IoError::from_errno(errno)};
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

std::variant<bool, IoError> is_symbolic_link(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return IoError::from_errno(errno);
    return S_ISLNK(st.st_mode);
}

std::variant<std::string, IoError> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return IoError::from_errno(errno);
    std::string result(resolved);
    std::free(resolved);
    return result;
}

int make_directory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::optional<IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError::from_errno(errno);
        }
        if (n == 0) return IoError::fixed(kWriteZero);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

namespace {

int sync_retrying(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Creates `path`, or opens the empty file there: no O_TRUNC, so that a file that turns up where
// none was expected keeps what it holds (EEXIST). -1 with errno set on failure.
int open_creating(const std::string& path) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fd;
    struct stat st;
    const int refused = ::fstat(fd, &st) != 0 ? errno : st.st_size > 0 ? EEXIST : 0;
    if (refused == 0) return fd;
    ::close(fd);
    errno = refused;
    return -1;
}

// Opens `path` for writing as `mode` says: the descriptor, or -1 with errno set. `created` tells
// whether a new directory entry may have been made; when that cannot be told, it is true.
int open_for_writing(const std::string& path, OpenMode mode, bool& created) {
    created = true;
    switch (mode) {
        case OpenMode::exclusive:
            return open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        case OpenMode::truncate: {
            // Truncate the file that is there; one that was not there is created as on the
            // creation road, so a file that appears in between is not truncated unseen.
            const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
            created = fd < 0 && errno == ENOENT;
            return created ? open_creating(path) : fd;
        }
        case OpenMode::fill_empty:
            return open_creating(path);
    }
    errno = EINVAL;
    return -1;
}

}  // namespace

std::optional<IoError> sync_directory(const std::string& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return IoError::from_errno(errno);
    const int error = sync_retrying(fd);
    ::close(fd);  // nothing was written through this descriptor
    if (error != 0 && error != EINVAL) return IoError::from_errno(error);
    return std::nullopt;
}

FileWrite write_file(const std::string& path, std::string_view bytes, OpenMode mode) {
    FileWrite result;
    bool created = false;
    const int fd = open_for_writing(path, mode, created);
    if (fd < 0) {
        result.error = IoError::from_errno(errno);
        return result;
    }
    result.created = created;

    // A key that only sits in the page cache is lost with the power; so is the backup that a
    // rotation truncates the old key behind.
    result.error = write_all(fd, bytes);
    if (!result.error) {
        if (const int error = sync_retrying(fd)) result.error = IoError::from_errno(error);
    }
    if (::close(fd) != 0 && !result.error) result.error = IoError::from_errno(errno);
    return result;
}

bool forbid_core_dumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

void let_leak_checker_attach() {
#if defined(TALLYHOOK_SANITIZED)
    (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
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
