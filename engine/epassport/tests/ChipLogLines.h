// The lines a chip reader logs, gathered from any of its threads.
#pragma once

#include "ChipLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace epassport::testing {

// Collects every line a reader logs, behind a mutex, because the read thread can log while the
// test thread calls Has or All. The hook captures this, so the object must outlive every reader
// that uses the hook.
struct ChipLogLines {
    std::mutex lock;
    std::vector<std::string> lines;

    ChipLogHook Hook()
    {
        return [this](ChipLogKind, const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
        };
    }
    // Matches any substring of any line, so the tests can name a line by a fragment.
    bool Has(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // Every line, for failure messages.
    std::string All()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string all;
        // Each line is followed by "|", the last one included.
        for (const std::string& l : lines)
            all += l + "|";
        return all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }
};

} // namespace epassport::testing
