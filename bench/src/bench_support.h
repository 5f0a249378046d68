#pragma once
// Small helpers shared by the benchmark programs: a monotonic clock that other processes
// can compare against, percentiles, readings of /proc/self, and the one JSON line each
// program prints for the driver.

#include <QJsonObject>

#include <cstdint>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine, so a
// launcher and the program it started can subtract their readings.
std::int64_t monotonicNanos();

// Nearest-rank percentile (0 < p <= 100) of unsorted samples; sorts them.
double percentile(std::vector<double> &samples, double p);

// A "Key:   123 kB" line of /proc/self/status, in kB; -1 when absent.
long statusKb(const char *key);

// Whether a mapped file of this process has the text in its path.
bool mapsContain(const char *text);

// Whether GStreamer is in the process and, if so, whether it has been initialised.
struct GStreamerState {
    bool loaded = false;
    bool initialized = false;
};
GStreamerState gstreamerState();

// Writes the object as one compact JSON line on standard output, prefixed with a tag the
// driver looks for, since the programs under test may print lines of their own.
void printResult(const QJsonObject &result);

// Reports that the first frame is painted: the monotonic time of now and of the program's
// own static initialisation (its shared libraries are loaded by then), the peak and current
// resident memory, and whether the audio back end is in the process yet.
void printFirstFrame(std::int64_t staticInitNanos);

// Stops the process with a message on standard error.
[[noreturn]] void fail(const char *message);

} // namespace bench
