#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::bench {

struct Settings {
    bool quick = false;
    std::uint64_t bigBytes = 0;    // the large log
    std::uint64_t smallBytes = 0;  // the ordinary one
    std::uint64_t lineBytes = 0;   // one line without a break
    int loadSamples = 0;
    int tickSamples = 0;
    int frameSamples = 0;
};

struct DataFiles {
    std::string big;
    std::string small;
    std::string line;
};

// One line of the table: subject against a baseline of the same run.
struct Figure {
    std::string name;
    std::string subject;   // absolute, as measured
    std::string baseline;  // absolute, as measured
    std::string baselineName;
    double ratio = 0;
    std::optional<double> target;  // met when ratio <= target; none for a figure shown for reference
    std::string note;
};

using Figures = std::vector<Figure>;

void textcoreFigures(const Settings& settings, const DataFiles& files, const std::string& self, Figures& out);
// Needs a QApplication.
void tickFigures(const Settings& settings, const DataFiles& files, Figures& out);
void frameFigures(const Settings& settings, const DataFiles& files, Figures& out);

// The child that only loads: prints its peak resident size in bytes.
int loadOnlyChild(const std::string& path);

} // namespace lorvane::bench
