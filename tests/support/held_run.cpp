/*
 * Runs the program under strace in a background thread, with strace told to stop the process by
 * SIGSTOP once the chosen call on the key file has been made, and to inject any further faults on
 * that file. wait_until_held polls the trace file that strace writes until a stop line appears,
 * and takes the stopped process's id from the start of that line. finish sends SIGCONT to that id
 * only once wait_until_held has found it, then waits for the run's result. The destructor calls
 * finish whenever the result has not been taken yet.
 */
#include "support/held_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/claim.h"

namespace test_support {

HeldRun::HeldRun(const std::string& key_file, const std::vector<std::string>& flags,
                 const std::string& call, const std::vector<std::string>& faults)
    : trace_(trace_dir_ / "trace") {
    const auto name_of = [](const std::string& injection) {
        return injection.substr(0, injection.find(':'));
    };
    // Adding ":when=1" limits the stop to the first matching call, so "fsync:error=EIO" becomes
    // "fsync:error=EIO:when=1:signal=SIGSTOP".
    const std::string which = call.find(":when=") == std::string::npos ? ":when=1" : "";
    // -f puts the stopped process's id before each line of the trace; strace injects only into
    // the calls it traces.
    std::string traced = name_of(call);
    std::vector<std::string> strace = {"-f", "-o", trace_, "-P", key_file,
                                       "-e", "inject=" + call + which + ":signal=SIGSTOP"};
    for (const std::string& fault : faults) {
        traced += "," + name_of(fault);
        strace.insert(strace.end(), {"-e", "inject=" + fault});
    }
    // name_of keeps the part before the first colon, so "flock:error=EIO:when=1" adds "flock" to
    // the traced calls.
    strace.insert(strace.end(), {"-e", "trace=" + traced});
    RunOptions options;
    options.wrapper = under_strace(strace);
    options = claim_options(key_file, flags, std::move(options));
    // The lambda captures options by value because the local is gone once the constructor returns.
    result_ = std::async(std::launch::async, [options] { return run(options); });
}

HeldRun::~HeldRun() {
    if (result_.valid()) (void)finish();
}

bool HeldRun::wait_until_held() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(trace_);
        for (std::string line; std::getline(in, line);) {
            if (line.find("--- stopped by SIGSTOP ---") != std::string::npos) {
                // stol reads the leading process id that -f put on the line and stops at the first
                // non-digit.
                pid_ = static_cast<pid_t>(std::stol(line));
                return true;
            }
        }
        // This 5 ms wait is also the pause between two reads of the trace.
        if (result_.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) {
            ADD_FAILURE() << "the run ended before it was held";
            return false;
        }
    }
    ADD_FAILURE() << "the run was not held within a minute";
    return false;
}

RunResult HeldRun::finish() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
    return result_.get();
}

}  // namespace test_support
