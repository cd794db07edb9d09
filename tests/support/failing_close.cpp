// Preloaded into a run: a close of a descriptor on the file named by FAILING_CLOSE_PATH closes
// it and then reports EIO, as a file system does that reports a failed write only at the close.
// strace cannot make this happen: its injected failure leaves the descriptor open.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int close(int fd) {
    const char* failing = getenv("FAILING_CLOSE_PATH");
    bool fails = false;
    if (failing != nullptr) {
        char link[64];
        char target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            fails = strcmp(target, failing) == 0;
        }
    }
    const long closed = syscall(SYS_close, fd);
    if (closed != 0 || !fails) return static_cast<int>(closed);
    errno = EIO;
    return -1;
}
