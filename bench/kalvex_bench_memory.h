// Peak resident memory of the process since the last reset, for memory targets of the
// library's calls.
#pragma once

#include <fstream>
#include <string>

namespace kalvex::bench {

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
