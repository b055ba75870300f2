#pragma once

#include "file_stream.h"
#include "form.h"
#include "text_document.h"
#include "text_view.h"

#include <string_view>

namespace lorvane::toolkit {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct MemoSettings {
    TAlign align = alNone;
    bool readOnly = true;  // the memo never edits: the view has no editing at all
    TScrollStyle scrollBars = ssNone;
    int tabOrder = 0;
    bool parentFont = true;
    std::string_view text;  // initial content, as bytes
};

class TMemo;

// The memo's lines, as a list of text lines.
class TMemoLines {
public:
    TMemoLines(const TMemoLines&) = delete;
    TMemoLines& operator=(const TMemoLines&) = delete;

    // Loads the bytes from the stream's position to its end and leaves the position
    // after the last byte read. Lines equal to those held (whatever their breaks)
    // leave the memo untouched: no repaint, the view where it was. Other text
    // replaces the content, puts the view back at the start and repaints once; when
    // it only adds to the held lines (the same file, grown), the selection stays.
    // Failures (capacity, reading) raise, the content staying consistent.
    void LoadFromStream(TStream& Stream);
    // The number of lines, an empty line after a final break not counted.
    int Count() const;

private:
    friend class TMemo;
    explicit TMemoLines(TMemo& memo) : memo_(memo) {}
    TMemo& memo_;
};

// A read-only multi-line text area over a view that paints only the visible lines.
class TMemo : public textview::TextView {
    Q_OBJECT
public:
    using Settings = MemoSettings;

    explicit TMemo(QWidget* Owner,
                   textcore::MemoryBudget budget = textcore::MemoryBudget::fromPhysicalMemory());
    ~TMemo() override;

    void Apply(const Settings& settings);

    TMemoLines* const Lines;

    TAlign Align() const { return align_; }
    bool ReadOnly() const { return true; }
    TScrollStyle ScrollBars() const { return scrollBars_; }
    int TabOrder() const { return tabOrder_; }
    const textcore::TextDocument& Document() const { return document_; }

private:
    friend class TMemoLines;

    textcore::TextDocument document_;
    TMemoLines lines_;
    TAlign align_ = alNone;
    TScrollStyle scrollBars_ = ssNone;
    int tabOrder_ = 0;
};

// Scrolls the memo by whole columns and lines relative to where its view stands,
// within what the view allows.
void LineScroll(TMemo& Memo, int Horizontal, int Vertical);

} // namespace lorvane::toolkit
