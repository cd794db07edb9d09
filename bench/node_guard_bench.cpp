// The running-node guard over the live /proc, crowded with a few thousand extra processes that
// carry long command lines, reported per /proc entry; and the SS58 codec.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "node_guard.h"
#include "platform/os.h"
#include "platform/ss58.h"

extern char** environ;

namespace {

constexpr int kExtraProcesses = 3000;
constexpr int kArgumentsEach = 32;
constexpr std::size_t kArgumentLength = 256;

// `sleep` processes whose arguments are long runs of "0" (each a zero-second interval, so the
// sleep lasts as long as its first argument). They are killed, by pid, when the bench ends.
class Crowd {
  public:
    Crowd() {
        std::vector<std::string> storage = {"sleep", "600"};
        for (int i = 0; i < kArgumentsEach; ++i) storage.emplace_back(kArgumentLength, '0');
        std::vector<char*> argv;
        for (auto& argument : storage) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (int i = 0; i < kExtraProcesses; ++i) {
            pid_t pid;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv.data(), environ) != 0) break;
            pids_.push_back(pid);
        }
    }
    ~Crowd() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) {
            int status;
            ::waitpid(pid, &status, 0);
        }
    }
    std::size_t size() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

std::size_t count_proc_entries() {
    os::DirectoryReader listing("/proc");
    std::size_t entries = 0;
    while (listing.next()) ++entries;
    return entries;
}

void BM_NodeGuardLiveProc(benchmark::State& state) {
    static Crowd crowd;
    // A key file no process names: the scan reads every entry.
    const std::string key_file = "/nonexistent/tallyhook-bench/session.secret";
    const std::size_t entries = count_proc_entries();
    for (auto _ : state) benchmark::DoNotOptimize(node_running_with_key(key_file));
    state.counters["extra_processes"] = static_cast<double>(crowd.size());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["time_per_entry"] = benchmark::Counter(
        static_cast<double>(entries),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NodeGuardLiveProc)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitCmdline(benchmark::State& state) {
    std::string buffer = "sleep";
    buffer += '\0';
    for (int i = 0; i < kArgumentsEach; ++i) {
        buffer.append(kArgumentLength, '0');
        buffer += '\0';
    }
    for (auto _ : state) benchmark::DoNotOptimize(split_cmdline(buffer));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_SplitCmdline);

void BM_Ss58Decode(benchmark::State& state) {
    const std::string text = "rLY9rJk7SWbVLCvWZnXX4p98KafGnHirxDWWvZUC6mBbEHREg";
    for (auto _ : state) benchmark::DoNotOptimize(decode_address(text));
}
BENCHMARK(BM_Ss58Decode);

void BM_Ss58Encode(benchmark::State& state) {
    std::array<std::uint8_t, 32> key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (auto _ : state) benchmark::DoNotOptimize(encode_address(key, 1728));
}
BENCHMARK(BM_Ss58Encode);

}  // namespace
