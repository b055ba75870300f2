#pragma once

// Helpers for the viewer tests that drive Form1's tick against hostile files and busy
// writers: what the memo holds, where its view stands, and guards against hangs and
// memory growth.

#include "Unit1.h"
#include "reference_lines.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QScrollBar>
#include <QTest>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lorvane::testing {

inline QByteArray heldBytes(const toolkit::TMemo& memo)
{
    const std::string bytes = memo.Document().bytes();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Every line the view has, the empty one after a final break included.
inline QList<QByteArray> viewLines(const toolkit::TMemo& memo)
{
    QList<QByteArray> lines;
    const textcore::TextDocument& document = memo.Document();
    for (std::int64_t i = 0; i < document.lineCount().value; ++i) {
        const std::string line = document.lineBytes(LineNumber(i));
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

inline std::string lineView(const toolkit::TMemo& memo, std::int64_t line)
{
    return memo.Document().lineBytes(LineNumber(line));
}

// A line list's count of a text, counted the plain way: one per break (CR LF, lone
// CR, lone LF), plus the unfinished last line.
inline std::int64_t countedLinesOf(std::string_view text)
{
    std::int64_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')))
            ++lines;
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n')
        ++lines;
    return lines;
}

// Whether held can have been read from a file whose every state is a prefix of text:
// each byte the text's at its place, or a zero. Linux does not make a read atomic
// against a truncation: a page cut off and written again while a read copies it can
// come back as zeros (a plain pread loop racing ftruncate shows the same).
inline bool readAsPrefixOf(std::string_view held, std::string_view text)
{
    if (held.size() > text.size())
        return false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] != text[i] && held[i] != '\0')
            return false;
    }
    return true;
}

// The view as far down as it goes: one more line moves nothing.
inline bool viewAtTheEnd(toolkit::TMemo& memo)
{
    const LineNumber top = memo.topLine();
    toolkit::LineScroll(memo, 0, 1);
    const bool moved = memo.topLine() != top;
    if (moved)
        toolkit::LineScroll(memo, 0, -1);
    return !moved;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Peak resident memory (VmHWM), which resetPeakMemory() brings down to the current
// resident size, so that a step's own peak can be read afterwards.
inline std::int64_t statusKiB(const char* field)
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/self/status"));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
inline std::int64_t peakMemoryBytes() { return statusKiB("VmHWM:") * 1024; }
inline std::int64_t residentBytes() { return statusKiB("VmRSS:") * 1024; }
inline bool resetPeakMemory()
{
    // "5" resets the peak to the current resident size (Linux 4.0 and later).
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// Ends the test process with a message when the guarded scope outlasts its bound: a
// hang is reported as one, with what hung, instead of waiting for the suite's timeout.
class HangGuard {
public:
    HangGuard(std::string what, std::chrono::seconds bound)
        : what_(std::move(what))
        , thread_([this, bound] {
            std::unique_lock lock(mutex_);
            if (!done_changed_.wait_for(lock, bound, [this] { return done_; })) {
                std::fprintf(stderr, "FAIL: %s did not return within %lld s: it hangs\n", what_.c_str(),
                             static_cast<long long>(bound.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

// Where a fresh form's view stands after a whole load of the watched file and the
// tick's scroll, the form sized like `like`. For comparing with a view that reached
// the same file by many loads.
struct FreshView {
    LineNumber top;
    int verticalMaximum = 0;
    int lines = 0;
};

inline FreshView freshWholeLoad(const toolkit::TMemo& like)
{
    TForm1 fresh;
    LoadFormDescription(fresh);
    fresh.resize(like.window()->size());
    fresh.show();
    [&] { QVERIFY(QTest::qWaitForWindowExposed(&fresh)); }();
    const std::int64_t watched = LastFileSize;
    LastFileSize = 0;
    fresh.Timer1Timer(fresh.Timer1);
    LastFileSize = watched;
    [&] { QCOMPARE(fresh.Memo1->viewport()->size(), like.viewport()->size()); }();
    return {fresh.Memo1->topLine(), fresh.Memo1->verticalScrollBar()->maximum(), fresh.Memo1->Lines->Count()};
}

} // namespace lorvane::testing
