/*
 * Implements the benchmark helpers: readings of the monotonic clock and of /proc/self, a
 * nearest-rank percentile, a GStreamer check through the dynamic loader, and the tagged result
 * line. printFirstFrame combines them and reads the clock before the file reads and the loader
 * check, so their cost stays out of the reported time.
 */
#include "bench_support.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace bench {

std::int64_t monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds are scaled to nanoseconds in 64 bits, then the nanosecond part is added: 5 s and 250
    // ns give 5000000250.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double percentile(std::vector<double> &samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Nearest rank is ceil(p% of n), 1-based: p=99 over 10 samples gives ceil(9.9)=10, the
    // largest; p=50 over 4 gives 2, the second smallest. The clamp turns rank 0 (p near 0) into 1
    // and caps it at n.
    const auto rank = static_cast<size_t>(std::ceil(p / 100.0 * double(samples.size())));
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

long statusKb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        // The colon check makes the key match a whole field name, so "VmRSS" never matches a
        // longer name that starts with it. strtol skips the padding and stops at " kB".
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength &&
            line[keyLength] == ':')
            return std::strtol(line.c_str() + keyLength + 1, nullptr, 10);
    }
    return -1;
}

bool mapsContain(const char *text)
{
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

GStreamerState gstreamerState()
{
    GStreamerState state;
    // RTLD_NOLOAD finds the library only when something in the process brought it in
    // already; the benchmarks never load or link GStreamer themselves.
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return state;
    state.loaded = true;
    void *symbol = dlsym(library, "gst_is_initialized");
    if (!symbol) {
        dlclose(library);
        return state;
    }
    using IsInitialized = int (*)();
    IsInitialized isInitialized;
    // memcpy moves the object pointer into a function pointer without a cast between the two
    // kinds; the assert makes sure the sizes agree.
    static_assert(sizeof isInitialized == sizeof symbol);
    std::memcpy(&isInitialized, &symbol, sizeof symbol);
    state.initialized = isInitialized() != 0;
    // Drops only the reference that dlopen took here; the library stays mapped for whoever loaded
    // it first.
    dlclose(library);
    return state;
}

void printResult(const QJsonObject &result)
{
    const QByteArray line =
        "BENCH_RESULT " + QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void printFirstFrame(std::int64_t staticInitNanos)
{
    const std::int64_t now = monotonicNanos();
    const GStreamerState gst = gstreamerState();
    printResult({{QStringLiteral("mono_ns"), QString::number(now)},
                 {QStringLiteral("static_init_ns"), QString::number(staticInitNanos)},
                 {QStringLiteral("vmhwm_kb"), qint64(statusKb("VmHWM"))},
                 {QStringLiteral("vmrss_kb"), qint64(statusKb("VmRSS"))},
                 {QStringLiteral("gstreamer_loaded"), gst.loaded},
                 {QStringLiteral("gstreamer_initialized"), gst.initialized},
                 // Qt Multimedia loads its back end as a plugin when the first media object
                 // or device query needs it.
                 {QStringLiteral("media_backend_loaded"), mapsContain("/plugins/multimedia/")}});
}

void fail(const char *message)
{
    std::fprintf(stderr, "benchmark failed: %s\n", message);
    std::exit(1);
}

} // namespace bench
