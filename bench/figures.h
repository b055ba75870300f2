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
    std::uint64_t rewrittenBytes = 0;  // the log whose first line is rewritten
    std::uint64_t lineFeedBytes = 0;   // the file of line feeds only
    std::uint64_t copyBytes = 0;       // the selection copied
    bool huge = false;                 // the log of 1.5 times half the memory
    int loadSamples = 0;
    int tickSamples = 0;
    int frameSamples = 0;
};

struct DataFiles {
    std::string big;
    std::string small;
    std::string line;
    std::string realistic;  // realistic_log text of the large log's size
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

// folder: where figures make data of their own; self: this program, run as a child.
void storeFigures(const Settings& settings, const DataFiles& files, const std::string& folder, const std::string& self,
                  Figures& out);
void textcoreFigures(const Settings& settings, const DataFiles& files, Figures& out);
// Need a QApplication.
void tickFigures(const Settings& settings, const DataFiles& files, Figures& out);
void frameFigures(const Settings& settings, const DataFiles& files, Figures& out);
void jumpAndCopyFigures(const Settings& settings, const DataFiles& files, const std::string& folder, Figures& out);
// A frame of lines in many scripts against one of the ordinary log.
void scriptFrameFigures(const Settings& settings, const std::string& small, const std::string& folder, Figures& out);

// The child that only loads (and with `follow`, then loads 10 KiB appended): prints
// its peak resident size and the text's size in bytes, and the first load's seconds.
int loadOnlyChild(const std::string& path, bool follow);
// The same through the program's TFileStream, which knows the file's holes.
int loadStreamChild(const std::string& path);

} // namespace lorvane::bench
