// Reading a hand-written key text: a mnemonic phrase (PBKDF2's 2048 rounds dominate) and two
// derivation steps.
#include <benchmark/benchmark.h>

#include "platform/secret_uri.h"

namespace {

void BM_MnemonicKeyTextWithTwoSteps(benchmark::State& state) {
    const std::string_view text =
        "legal winner thank year wave sausage worth useful legal winner thank yellow//node/7";
    for (auto _ : state) {
        auto result = secret_uri::key_pair_from_secret_uri(text, std::nullopt);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MnemonicKeyTextWithTwoSteps);

void BM_HexSeedKeyText(benchmark::State& state) {
    const std::string_view text =
        "0x9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
    for (auto _ : state) {
        auto result = secret_uri::key_pair_from_secret_uri(text, std::nullopt);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_HexSeedKeyText);

}  // namespace
