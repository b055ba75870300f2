#pragma once

#include "file_stream.h"
#include "form.h"
#include "load_worker.h"
#include "text_document.h"
#include "text_view.h"

#include <chrono>
#include <optional>
#include <string_view>

namespace lorvane::toolkit {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

struct MemoSettings {
    TAlign align = alNone;
    bool readOnly = true;  // the memo never edits: the view has no editing at all
    TScrollStyle scrollBars = ssNone;
    int tabOrder = 0;  // the memo is the form's only control that takes the focus
    bool parentFont = true;
    std::string_view text;  // the stored content: none, the file's text comes by loads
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
    //
    // The bytes are read on a thread of the memo's. A load that takes longer than a
    // moment runs the event loop meanwhile (the window repaints, answers the window
    // manager and can be closed; keys and clicks wait until the load is over) and shows
    // the end of the text, as it will stand after the load and the scroll to its end, and,
    // after a while, how far the load is. Termination requested meanwhile stops the load,
    // which then raises.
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

    const textcore::TextDocument& Document() const { return document_; }
    // How long a load on the worker may take before the view shows the text's end and
    // the event loop runs meanwhile. One that ends within it is taken as if it had run on
    // the event loop's thread: a follow tick's append takes well under a millisecond, a
    // few MiB a few milliseconds.
    static constexpr std::chrono::milliseconds kLongLoadAfter{30};
    void SetLongLoadAfter(std::chrono::milliseconds grace) { grace_ = grace; }

private:
    friend class TMemoLines;
    class LongLoad;

    // Loads the document from the source, on the worker unless it is a small append.
    textcore::LoadResult load(textcore::ByteSource& source);
    // The worker has news for a long load: its tail lines are read, or it has ended.
    void pokeFromWorker();
    void poked();

    textcore::TextDocument document_;
    LoadWorker worker_;  // after the document: stopped before it goes
    // The source of the last load that completed, as the document remembers it too.
    std::optional<textcore::SourceIdentity> loadedIdentity_;
    LongLoad* longLoad_ = nullptr;
    std::chrono::milliseconds grace_ = kLongLoadAfter;
    TMemoLines lines_;
};

// Scrolls the memo by whole columns and lines relative to where its view stands,
// within what the view allows.
void LineScroll(TMemo& Memo, int Horizontal, int Vertical);

} // namespace lorvane::toolkit
