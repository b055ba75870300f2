/*
 * Shows a text view over a source that can be lengthened, and tells the view of each growth.
 */
#pragma once
// A shown view over lines that grow, as a log's do.

#include "growing_lines.h"
#include "text_view.h"

#include <QTest>

#include <string>
#include <vector>

namespace lorvane::testing {

struct GrowingView {
    explicit GrowingView(std::vector<std::string> lines)
        : source(std::move(lines))
    {
        view.resize(400, 300);
        view.setSource(&source);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("view not exposed");
    }
    void grow(const std::string& lastLineMore, const std::vector<std::string>& newLines)
    {
        source.grow(lastLineMore, newLines);
        view.sourceChanged(textview::SourceChange::Appended);
    }

    // Declared before the view, so destroyed after it: the view is handed a plain pointer to this
    // source.
    GrowingLines source;
    textview::TextView view;
};

} // namespace lorvane::testing
