/*
 * Thin wrappers over POSIX calls for files, directories, randomness and time, each turning a
 * failure into an IoError instead of -1 and errno. File owns one descriptor, always opened with
 * O_CLOEXEC, and closes it on destruction or move-assignment; reading, writing, truncating,
 * syncing and the close check all act on it. Calls cut short by a signal are made again on EINTR,
 * and buffers that held file contents are wiped with sodium_memzero before their memory is given
 * up.
 */
#include "platform/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace os {

// The message is the system text followed by the number, for example "No such file or directory
// (os error 2)".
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
    if (::stat(path.c_str(), &st) == 0) return {true, S_ISDIR(st.st_mode), std::nullopt};
    // Taking an unreadable disk for a missing file would let the creation road truncate a key.
    if (errno == ENOENT || errno == ENOTDIR) return {false, false, std::nullopt};
    return {false, false, IoError::from_errno(errno)};
}

namespace {

// Makes the call again while a signal interrupts it; the result is the last call's.
template <class Call>
auto retrying_interrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

int open_retrying(const char* path, int flags, mode_t mode) {
    return retrying_interrupted([&] { return ::open(path, flags, mode); });
}

// Moves `buffer` into storage of `capacity` bytes, wiping the old storage.
void grow_wiping(std::string& buffer, std::size_t used, std::size_t capacity) {
    // The copy is made before the old storage is wiped, and only the first `used` bytes are
    // copied; the rest of the new storage stays zero.
    std::string bigger(capacity, '\0');
    std::memcpy(bigger.data(), buffer.data(), used);
    sodium_memzero(buffer.data(), buffer.size());
    buffer.swap(bigger);
}

int sync_retrying(int fd) {
    return retrying_interrupted([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

}  // namespace

std::optional<IoError> read_whole_file(const std::string& path, std::string& out) {
    auto opened = File::open_to_read(path);
    if (auto* error = std::get_if<IoError>(&opened)) return *error;
    return std::get<File>(opened).read_all(out);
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
        // A write of zero bytes with data left would loop for ever, so it becomes the fixed error.
        if (n == 0) return IoError::fixed(kWriteZero);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<IoError> sync_directory(const std::string& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return IoError::from_errno(errno);
    // The error is taken before close so close cannot change it; EINVAL from fsync counts as
    // success.
    const int error = sync_retrying(fd);
    ::close(fd);  // nothing was written through this descriptor
    if (error != 0 && error != EINVAL) return IoError::from_errno(error);
    return std::nullopt;
}

std::optional<IoError> remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return IoError::from_errno(errno);
    return std::nullopt;
}

std::variant<File, IoError> File::open(const std::string& path, int flags) {
    // O_CLOEXEC is added to every open; the 0600 mode applies only when O_CREAT makes a new file.
    const int fd = open_retrying(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return IoError::from_errno(errno);
    return File(fd);
}

std::variant<File, IoError> File::open_to_read(const std::string& path) {
    return open(path, O_RDONLY);
}

std::variant<File, IoError> File::open_to_rewrite(const std::string& path) {
    return open(path, O_RDWR);
}

std::variant<File, IoError> File::open_to_write(const std::string& path) {
    return open(path, O_WRONLY);
}

std::variant<File, IoError> File::create_or_open(const std::string& path) {
    return open(path, O_WRONLY | O_CREAT);
}

std::variant<File, IoError> File::create_new(const std::string& path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL);
}

// The moved-from File keeps -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<IoError> File::lock() {
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting. ENOLCK, EOPNOTSUPP and
    // EINVAL return no error, so the caller goes on without the lock.
    const int result = retrying_interrupted([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); });
    if (result == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
        return std::nullopt;
    }
    return IoError::from_errno(errno);
}

std::variant<std::uint64_t, IoError> File::size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return IoError::from_errno(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<IoError> File::read_all(std::string& out) {
    struct stat st;
    std::size_t capacity = 64;
    // A file of known size gets one byte more than its size, so the read returning 0 still has
    // room: a 100-byte file uses 101 bytes, reads 100, then meets end of file. Otherwise reading
    // starts at 64 bytes.
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
        capacity = static_cast<std::size_t>(st.st_size) + 1;
    }

    std::string buffer(capacity, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size()) grow_wiping(buffer, used, buffer.size() * 2);
        const ssize_t n = ::read(fd_, buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            // On a read error the partial contents are wiped and out is left as it was.
            sodium_memzero(buffer.data(), buffer.size());
            return IoError::from_errno(error);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // out receives the contents by swap, and its previous contents, now in buffer, are wiped.
    buffer.resize(used);
    out.swap(buffer);
    sodium_memzero(buffer.data(), buffer.size());
    return std::nullopt;
}

std::optional<IoError> File::write_all(std::string_view bytes) { return os::write_all(fd_, bytes); }

std::optional<IoError> File::clear() {
    // The offset goes back to 0 after truncation; otherwise the next write would land at the old
    // offset and leave zero bytes before it.
    const int result = retrying_interrupted([&] { return ::ftruncate(fd_, 0); });
    if (result != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return IoError::from_errno(errno);
    return std::nullopt;
}

std::optional<IoError> File::sync() {
    if (const int error = sync_retrying(fd_)) return IoError::from_errno(error);
    return std::nullopt;
}

std::optional<IoError> File::check_close() {
    // The descriptor is duplicated first, so after the close this File still holds an open
    // descriptor for later calls and the destructor; errno is read straight after close.
    const int spare = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (spare < 0) return IoError::from_errno(errno);
    // Not repeated on EINTR: Linux has let the descriptor go whatever close returns.
    const int closed = ::close(fd_);
    const int error = errno;
    fd_ = spare;
    if (closed != 0) return IoError::from_errno(error);
    return std::nullopt;
}

std::optional<IoError> File::check_still_at(const std::string& path) const {
    struct stat open_file;
    // Three cases count as replaced: the open file has no links left, nothing is at the path, or
    // the path names a different device and inode.
    if (::fstat(fd_, &open_file) != 0) return IoError::from_errno(errno);
    if (open_file.st_nlink == 0) return IoError::fixed(kReplacedWhileWritten);
    struct stat at_path;
    if (::stat(path.c_str(), &at_path) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return IoError::fixed(kReplacedWhileWritten);
        return IoError::from_errno(errno);
    }
    if (at_path.st_dev != open_file.st_dev || at_path.st_ino != open_file.st_ino) {
        return IoError::fixed(kReplacedWhileWritten);
    }
    return std::nullopt;
}

bool forbid_core_dumps() { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

void let_leak_checker_attach() {
#if defined(TALLYHOOK_SANITIZED)
    (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
}

void fill_random(std::uint8_t* out, std::size_t size) {
    // getrandom with flags 0 may return fewer bytes than asked, so the loop advances and asks for
    // the rest; any error but EINTR throws.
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
    // A failed clock read or a time before the epoch gives 0.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec);
}

// A failed opendir leaves dir_ null; next then returns nothing, the same as for an empty
// directory.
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
