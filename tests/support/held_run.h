// A run of the tool that stops right after one system call on its key file, so that a test can
// act while the run stands at that point, such as start another run or move the key file.
#pragma once

#include <sys/types.h>

#include <future>
#include <string>
#include <vector>

#include "support/runner.h"

namespace test_support {

class HeldRun {
public:
    // `call` is the system call, with any fault that strace injects into it ("fsync:error=EIO")
    // and which of the calls it is ("newfstatat:when=2"; the first by default); the run stops, by
    // a SIGSTOP that strace sends it, once that call on `key_file` has been made. `faults` are
    // further injections on the key file ("flock:error=EIO:when=1").
    HeldRun(const std::string& key_file, const std::vector<std::string>& flags,
            const std::string& call, const std::vector<std::string>& faults = {});
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Waits until the run stands stopped there. False, with a test failure, when it ended first
    // or a minute went by.
    bool wait_until_held();
    // Lets the run go on, and its result once it has ended.
    RunResult finish();

private:
    TempDir trace_dir_;
    std::string trace_;
    std::future<RunResult> result_;
    pid_t pid_ = 0;
};

}  // namespace test_support
