// SHA-256's throughput, each engine on its own, for messages from one block
// to a mebibyte (the install checks its package in pieces of that order).
// scripts/bench compares whole files with sha256sum and openssl (fvsha256).
#include <benchmark/benchmark.h>

#include <vector>

#include "files/sha256.h"

namespace {

void sha256Throughput(benchmark::State& state, Sha256Engine engine) {
    if (!sha256EngineAvailable(engine)) {
        state.SkipWithError("engine not available on this processor");
        return;
    }
    const std::vector<unsigned char> message(static_cast<std::size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        Sha256 digest;
        sha256Begin(digest, engine);
        sha256Add(digest, message.data(), message.size());
        unsigned char out[Sha256DigestSize];
        sha256Finish(digest, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(sha256Throughput, portable, Sha256Engine::Portable)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(sha256Throughput, sha_extensions, Sha256Engine::ShaExtensions)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
