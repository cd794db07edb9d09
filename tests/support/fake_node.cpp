// Stands in for a running node in tests: it keeps the arguments it was started with visible in
// /proc/<pid>/cmdline and waits until it is killed (or its parent goes away, to leave no strays).
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Tell the starter the process is up, so its command line is in place.
    const char ready = 'r';
    (void)::write(STDOUT_FILENO, &ready, 1);
    ::close(STDOUT_FILENO);
    for (;;) ::pause();
}
