/*
 * Prints the collected figures to standard output as a Markdown table, one row each in the order
 * given, with a verdict where a target is set.
 */
#pragma once

#include "figures.h"

#include <cstdio>
#include <string>

namespace lorvane::bench {

inline void printFigures(const Figures& figures)
{
    std::printf("\n| figure | measured | baseline | baseline value | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Figure& f : figures) {
        char target[32] = "none";
        if (f.target)
            std::snprintf(target, sizeof target, "<= %.2f", *f.target);
        // Judged on the unrounded ratio: 1.004 against a target of 1.00 prints as 1.00 and still
        // fails.
        const char* met = !f.target ? "-" : f.ratio <= *f.target ? "yes" : "**no**";
        std::printf("| %s%s | %s | %s | %s | %.2f | %s | %s |\n", f.name.c_str(),
                    f.note.empty() ? "" : (" (" + f.note + ")").c_str(), f.subject.c_str(), f.baselineName.c_str(),
                    f.baseline.c_str(), f.ratio, target, met);
    }
    std::fflush(stdout);
}

} // namespace lorvane::bench
