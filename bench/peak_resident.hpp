#pragma once
// The process's peak resident set, from the kernel; reset_peak_resident starts it afresh, so
// that the peak of one stretch of work can be read on its own.
#include <fstream>
#include <string>

namespace peak_resident {

inline double megabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

inline void reset() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace peak_resident
