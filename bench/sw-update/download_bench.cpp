// Downloading a 50 MB firmware image into a byte vector over HTTPS from a
// local server: time per download and the process's peak resident memory.
#include <sw_update/http_downloader.h>

#include "local_https_server.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_download_50mb(benchmark::State& state) {
    static kv2::test::local_https_server server;
    constexpr size_t size = 50u << 20;
    static const bool ready = [] {
        // Written in pieces, so that the peak memory is the download's own.
        std::ofstream f(server.file_path("image.bin"), std::ios::binary);
        const std::string piece(1 << 20, '\x5a');
        for (size_t i = 0; i < size / piece.size(); ++i) f.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        kv2::http::set_ca_file(server.certificate());
        return true;
    }();
    (void)ready;
    const long before = peak_rss_kib();
    for (auto _ : state) {
        kv2::http::http_downloader d;
        std::vector<uint8_t> out;
        if (!d.download_to_bytes_vector(server.url("/files/image.bin"), out, nullptr) || out.size() != size) {
            state.SkipWithError("download failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
}
BENCHMARK(BM_download_50mb)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
