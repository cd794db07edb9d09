// The signature facility's costs on the run's path: the vote key from its seed and the proof,
// plus verification for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/merlin.h"
#include "platform/sr25519.h"

namespace {

sr25519::Seed bench_seed() {
    sr25519::Seed seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return seed;
}

std::vector<std::uint8_t> bind_message() {
    return std::vector<std::uint8_t>(48, 0x42);
}

void BM_KeccakF1600(benchmark::State& state) {
    merlin::KeccakState lanes{};
    for (auto _ : state) {
        merlin::keccak_f1600(lanes);
        benchmark::DoNotOptimize(lanes);
    }
}
BENCHMARK(BM_KeccakF1600);

void BM_KeyPairFromSeed(benchmark::State& state) {
    const sr25519::Seed seed = bench_seed();
    for (auto _ : state) {
        sr25519::KeyPair pair = sr25519::KeyPair::from_seed(seed);
        benchmark::DoNotOptimize(pair.public_key());
    }
}
BENCHMARK(BM_KeyPairFromSeed);

void BM_Sign(benchmark::State& state) {
    const sr25519::KeyPair pair = sr25519::KeyPair::from_seed(bench_seed());
    const std::vector<std::uint8_t> message = bind_message();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sr25519::sign_message(pair, message));
    }
}
BENCHMARK(BM_Sign);

void BM_Verify(benchmark::State& state) {
    const sr25519::KeyPair pair = sr25519::KeyPair::from_seed(bench_seed());
    const std::vector<std::uint8_t> message = bind_message();
    const sr25519::Signature signature = sr25519::sign_message(pair, message);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sr25519::verify(pair.public_key(), message, signature));
    }
}
BENCHMARK(BM_Verify);

}  // namespace
