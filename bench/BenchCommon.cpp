/*
 * Helpers shared by the benchmarks for summarising times, escaping text for JSON, counting the
 * cores this process may use and describing the machine, and parsing a whole numeric argument. The
 * functions are independent of one another, except that MachineName uses UsableCores for its
 * "usable" count.
 */
#include "BenchCommon.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank after a clamp of p to [0,1]: with 4 values, p = 0.5 gives ceil(2.0) = 2 and
    // index 1, the lower middle, while p = 0.95 gives ceil(3.8) = 4, the largest.
    const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size()));
    // p = 0 makes rank 0, and this check keeps the index from wrapping below zero, picking the
    // smallest value.
    const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::string JsonString(const std::string& text)
{
    std::string s = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        default:
            if (c < 0x20) {
                char b[8];
                std::snprintf(b, sizeof(b), "\\u%04x", c);
                s += b;
            } else {
                s += static_cast<char>(c);
            }
        }
    }
    return s + "\"";
}

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the cores this process may run on; if the call fails or
    // reports none, the machine's thread count, at least 1, is used.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string MachineName(int threads)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line, model = "unknown processor";
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos)
                model = line.substr(line.find_first_not_of(' ', colon + 1));
            break;
        }
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, " +
           std::to_string(UsableCores()) + " usable, " + std::to_string(threads) + " worker threads";
}

bool ParseNumber(const char* text, long long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    // False on overflow (errno set), when no digits were read, or on trailing text such as "12x";
    // strtoll still accepts leading spaces and a sign.
    return errno == 0 && end != text && *end == '\0';
}
