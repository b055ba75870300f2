#pragma once

// One line of bytes laid out on its own, as the view lays out a line of its text.

#include "fake_line_source.h"
#include "line_layout.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

struct OneLine {
    OneLine(std::string_view bytes, const textview::LayoutMetrics& metrics, std::int64_t* decoded = nullptr)
        : source(std::vector<std::string>{std::string(bytes)})
        , layout(source, LineNumber(0), metrics, decoded)
    {
    }
    OneLine(const QByteArray& bytes, const textview::LayoutMetrics& metrics)
        : OneLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), metrics)
    {
    }

    // Every run of the line, as far right as any line reaches.
    std::vector<const textview::GlyphRun*> runs() { return layout.runsIn(0, 1e7); }

    FakeLineSource source;
    textview::LineLayout layout;
};

} // namespace lorvane::testing
