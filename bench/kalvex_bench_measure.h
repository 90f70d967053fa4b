// What the library's benchmarks measure besides wall time: this thread's processor time and
// the process's peak resident memory since the last reset.
#pragma once

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace kalvex::bench {

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the calling thread, kernel time on its behalf included.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Kibibytes of the "Vm..." line `field` of /proc/self/status, or -1 when it cannot be read.
inline long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Resets the peak (VmHWM) to the present resident size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Mebibytes the peak grew above `baselineKiB`.
inline double peakGrowthMiB(long baselineKiB) { return (statusKiB("VmHWM") - baselineKiB) / 1024.0; }

}  // namespace kalvex::bench
