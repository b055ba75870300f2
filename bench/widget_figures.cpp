/*
 * Times what a user of the log window waits for (timer ticks, painted frames, jumps and copies)
 * and adds a row for each measurement to the caller's list. Ticks run through a real form, whose
 * file name and last size are globals that get swapped in and out around each tick. Frames bypass
 * the form: a document is loaded straight into a view, which is moved and then rendered into an
 * image. Most rows set a subject beside a baseline sampled in the same interleaved run, while the
 * copy rows give a time and the peak memory growth. The tick figures append to the log files as
 * they go, so those files grow during the run.
 */
#include "Unit1.h"
#include "figures.h"
#include "growing_file.h"
#include "log_generator.h"
#include "file_byte_source.h"
#include "measure.h"
#include "text_document.h"
#include "text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lorvane::bench {
namespace {

using textcore::TextDocument;
using textview::SourceChange;
using textview::TextView;

// A main window watching one file, its watch state kept aside while another one ticks.
class Watch {
public:
    explicit Watch(const std::string& path) : path_(QString::fromStdString(path)), form_(std::make_unique<TForm1>())
    {
        // The form needs its description loaded before the first tick, which starts from a last
        // size of 0.
        LoadFormDescription(*form_);
        tick();  // the first, whole load
    }

    // Puts this watch's file name and last size into the globals the form works with, runs the
    // timer handler, and takes the new size back. Without the swap, two watches ticking in turn
    // would compare one file with the size of the other.
    double tick()
    {
        WatchedFileName = path_;
        LastFileSize = lastFileSize_;
        // Started after the globals are set and read before the size is saved, so the swapping is
        // not timed.
        Stopwatch watch;
        form_->Timer1Timer(nullptr);
        const double seconds = watch.seconds();
        lastFileSize_ = LastFileSize;
        // A tick that ended the application is turned into an exception, so it cannot pass for a
        // fast sample.
        if (lorvane::toolkit::Application->Terminated())
            throw std::runtime_error("a tick failed");
        return seconds;
    }

    // Bytes the memo's document holds, compared with the file's size to prove that a tick loaded
    // everything.
    std::int64_t held() const { return form_->Memo1->Document().size().value; }

private:
    QString path_;
    std::unique_ptr<TForm1> form_;
    std::int64_t lastFileSize_ = 0;
};

// A view over a loaded document, 1280 x 800, painted into an image.
class Frame {
public:
    explicit Frame(const std::string& path) : image_(1280, 800, QImage::Format_ARGB32_Premultiplied)
    {
        FileByteSource source(path);
        document_.load(source);
        view_.setSource(&document_);
        view_.sourceChanged(SourceChange::Replaced);
        view_.resize(1280, 800);
        view_.show();
        // Delivers the events that showing and resizing the view have queued, so that they do not
        // fall into the first timed frame.
        QApplication::processEvents();
    }

    // A frame with nothing cached: the view as it is after a change of content,
    // then `position` (timed with the painting).
    template <class Position>
    double paintFresh(Position&& position)
    {
        // Done before paint() starts its stopwatch, so dropping the old state is not part of the
        // time.
        view_.sourceChanged(SourceChange::Replaced);
        return paint(position);
    }

    // A frame after `position`, with whatever earlier frames left cached.
    template <class Position>
    double paint(Position&& position)
    {
        // The position is used by reference, so a functor with state, such as PageAtTheEnd,
        // carries it from one frame to the next.
        Stopwatch watch;
        position(view_);
        view_.render(&image_);
        return watch.seconds();
    }

    // A running total; the cost of some frames is the difference between two readings.
    std::int64_t decodedBytes() const { return view_.stats().decodedBytes; }
    TextView& view() { return view_; }
    const TextDocument& document() const { return document_; }

private:
    // Declared before the view, which is given its address, and so destroyed after it.
    TextDocument document_;
    TextView view_;
    QImage image_;
};

void toEnd(TextView& view)
{
    // Far more lines than the logs here have, leaving it to the view to stop at the end. The shift
    // is done in 64 bits because 1 << 31 does not fit a 32-bit int.
    view.scrollBy(0, LineCount(std::int64_t{1} << 31));
}

void toStart(TextView& view)
{
    // Moves sideways only; it is used on the file with the unbroken line.
    view.horizontalScrollBar()->setValue(0);
}

// A copy of `log` that ends with the last lines of `other` (their last 64 KiB, from a
// line start): a frame at its end shows the same text as one at the end of `other`.
std::string withTheEndOf(const std::string& log, const std::string& other)
{
    constexpr std::int64_t kTail = 64 << 10;
    const auto read = [](const std::string& path, std::int64_t from) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(from);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The start is held at 0 for a file shorter than the tail.
    std::string tail = read(other, std::max<std::int64_t>(0, fileSize(other) - kTail));
    // Drops everything up to and including the first line break, as the cut may fall inside a
    // line: "b 2\nc 3\n" loses 4 characters and starts at "c 3". With no break at all, npos + 1
    // wraps to 0 and nothing is erased.
    tail.erase(0, tail.find('\n') + 1);
    std::string text = read(log, 0);
    // Keeps the log's last line from running into the first line of the tail.
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    const std::string path = log + ".same-end";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text << tail;
    // Flushing first brings out errors of writes that were still buffered.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

// Where the line's last character shows: the End key, as a user reaches it (the
// scroll bar's range is an estimate that may reach beyond the line's end).
void toLineEnd(TextView& view)
{
    // sendEvent delivers at once and does not take the event over, so it can live on the stack and
    // the view has handled the key when this returns.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&view, &end);
}

// Alternately a page back from the end and to the end again: every frame shows what
// the one before did not.
struct PageAtTheEnd {
    bool back = false;
    void operator()(TextView& view)
    {
        // The first call shows the page above the end, the second the end, and so on. Each call
        // starts from the end again, so the positions do not drift.
        back = !back;
        toEnd(view);
        if (back)
            view.scrollBy(0, LineCount(0) - view.pageLines());
    }
};

// The same sideways, between the end of a long line and a page left of it.
struct PageAtTheLineEnd {
    // Horizontal offset of the line's end; negative until the first call has found it.
    std::int64_t end = -1;
    bool back = false;
    void operator()(TextView& view)
    {
        // Only the first call goes through the End key. Later ones reuse the offset: with an end
        // of 5000 and a page step of 1200, the calls give 3800, 5000, 3800.
        if (end < 0) {
            toLineEnd(view);
            end = view.horizontalOffset();
        }
        back = !back;
        view.horizontalScrollBar()->setValue(static_cast<int>(end) - (back ? view.horizontalScrollBar()->pageStep() : 0));
    }
};

// Generated log lines, each followed by a phrase in one of many scripts (each drawn in a
// font of its own) or an emoji sequence: what a frame of a log in many languages shapes.
void writeScriptsLog(const std::string& path, std::uint64_t bytes)
{
    static const char* const kPhrases[] = {
        "user=\u0645\u062d\u0645\u062f \u062a\u0633\u062c\u064a\u0644 \u0627\u0644\u062f\u062e\u0648\u0644",
        "msg=\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
        "city=\u0936\u094d\u0930\u0940 \u092a\u094d\u0930\u0915\u093e\u0936 \u092e\u093f\u0924\u094d\u0930",
        "name=\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a",
        "note=\u65e5\u672c\u8a9e\u306e\u30ed\u30b0 \u4e2d\u6587\u65e5\u5fd7",
        "who=\ud55c\uad6d\uc5b4 \uc0ac\uc6a9\uc790",
        "place=\u09ac\u09be\u0982\u09b2\u09be \u0d26\u0d4d\u0d30\u0d3e\u0d35\u0d3f\u0d21",
        "mood=\U0001F469\u200d\u2764\ufe0f\u200d\U0001F48B\u200d\U0001F468 \U0001F3F3\ufe0f\u200d\U0001F308 ok",
        "greek=\u03ba\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 cyr=\u043f\u0440\u0438\u0432\u0435\u0442",
    };
    LogGenerator generator(9);
    // Kept outside the callback, so the phrases go on in turn from one block to the next.
    std::size_t next = 0;
    writeInBlocks(path, bytes, [&](std::string& block, std::uint64_t remaining) {
        // A block aims at 1 MiB or what remains, whichever is less, and may run over by part of
        // its last line because lines are added whole.
        const std::uint64_t wanted = std::min<std::uint64_t>(remaining, 1 << 20);
        while (block.size() < wanted) {
            std::string line = generator.line();
            // The line break comes off so that the phrase lands on the same line; a new one
            // follows it.
            if (!line.empty() && line.back() == '\n')
                line.pop_back();
            block += line + ' ' + kPhrases[next++ % std::size(kPhrases)] + '\n';
        }
    });
}

// VmHWM from here on: the peak is set back to what is resident now.
void resetPeakMemory()
{
    // The temporary stream is closed at the end of this statement, so the write has been made
    // before the caller goes on to measure.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace

void tickFigures(const Settings& settings, const DataFiles& files, Figures& out)
{
    // Watch::tick() asks the toolkit's Application whether it has terminated, so this is made
    // before both watches and destroyed after them.
    lorvane::toolkit::TApplication application;
    // Taken before the appends, so the rows name the size the log started with.
    const std::string bigName = formatBytes(static_cast<double>(fileSize(files.big)));
    Watch big(files.big);
    Watch small(files.small);
    Writer writer;
    // Appends outside the timed part, ticks, and then checks that the memo holds as many bytes as
    // the file, so a tick that missed the append cannot count as a quick one.
    const auto appendedTick = [&](Watch& watch, const std::string& path) {
        writer.append(path);
        const double seconds = watch.tick();
        if (watch.held() != fileSize(path))
            throw std::runtime_error("a tick did not show the appended bytes");
        return seconds;
    };

    const Pair sizes = interleaved(
        settings.tickSamples, [&] { return appendedTick(big, files.big); },
        [&] { return appendedTick(small, files.small); });
    out.push_back({"tick that finds 10 KiB appended to a " + bigName + " log", formatSeconds(sizes.subject),
                   formatSeconds(sizes.baseline), "the same on a 1 MiB log", sizes.subject / sizes.baseline, 1.2, ""});

    // The baseline only reads the file; the subject alone makes it grow.
    const Pair bare = interleaved(
        settings.tickSamples, [&] { return appendedTick(big, files.big); },
        [&] { return bareOpenStatReadClose(files.big, true); });
    out.push_back({"tick that finds 10 KiB appended (" + bigName + ")", formatSeconds(bare.subject),
                   formatSeconds(bare.baseline), "open + fstat + pread 10 KiB + close", bare.subject / bare.baseline,
                   3.0, ""});

    // The last appended tick has already taken in the whole file and nothing is written here, so
    // each of these ticks finds the size it remembers.
    const Pair unchanged = interleaved(
        settings.tickSamples * 4, [&] { return big.tick(); }, [&] { return bareOpenStatReadClose(files.big, false); });
    out.push_back({"unchanged tick", formatSeconds(unchanged.subject), formatSeconds(unchanged.baseline),
                   "open + fstat + close", unchanged.subject / unchanged.baseline, 2.0, ""});
}

void frameFigures(const Settings& settings, const DataFiles& files, Figures& out)
{
    const std::string bigName = formatBytes(static_cast<double>(fileSize(files.big)));
    const std::string lineName = formatBytes(static_cast<double>(fileSize(files.line)));
    Frame small(files.small);
    {
        // The inner scope releases the big document and its view before the long line is loaded.
        Frame big(files.big);
        Frame sameEnd(withTheEndOf(files.small, files.big));
        const Pair end = interleaved(
            settings.frameSamples, [&] { return big.paintFresh(toEnd); }, [&] { return sameEnd.paintFresh(toEnd); });
        out.push_back({"frame 1280 x 800 at the end of a " + bigName + " log", formatSeconds(end.subject),
                       formatSeconds(end.baseline), "the same lines at the end of a 1 MiB log",
                       end.subject / end.baseline, 1.2, ""});
    }

    Frame line(files.line);
    // Averages the decoding since `before`, so `frames` must match the number of times the line
    // was painted: from 2,000,000 to 5,100,000 bytes over 31 frames is 100,000 each. The
    // baseline's view has a counter of its own and does not disturb this one.
    const auto decodedPerFrame = [&](std::int64_t before, int frames) {
        return formatBytes(static_cast<double>(line.decodedBytes() - before) / frames) + " decoded a frame";
    };
    std::int64_t before = line.decodedBytes();
    const Pair start = interleaved(
        settings.frameSamples, [&] { return line.paintFresh(toStart); }, [&] { return small.paintFresh(toEnd); });
    out.push_back({"frame at the start of a " + lineName + " line without a break", formatSeconds(start.subject),
                   formatSeconds(start.baseline), "a frame at the end of a 1 MiB log", start.subject / start.baseline,
                   2.0, decodedPerFrame(before, settings.frameSamples + 1)});

    // Scrolling about the far right once the view has been there: nothing measured again.
    line.paintFresh(toLineEnd);
    small.paintFresh(toEnd);
    PageAtTheLineEnd sideways;
    PageAtTheEnd upAndDown;
    // Read after the two warming frames, so what they decoded is not charged to the scrolling.
    before = line.decodedBytes();
    // paint() rather than paintFresh(): what earlier frames cached must survive here.
    const Pair right = interleaved(
        settings.frameSamples, [&] { return line.paint(sideways); }, [&] { return small.paint(upAndDown); });
    out.push_back({"frame at the far right of a " + lineName + " line without a break, scrolled by a page",
                   formatSeconds(right.subject), formatSeconds(right.baseline),
                   "a frame of a 1 MiB log, scrolled by a page", right.subject / right.baseline, 2.0,
                   decodedPerFrame(before, settings.frameSamples + 1)});

    // What the first jump there costs: measuring the whole line, once.
    const int jumps = std::max(3, settings.frameSamples / 3);
    before = line.decodedBytes();
    // paintFresh() discards the view's state each time, so every sample is a first jump again.
    // There are fewer of them than of other frames, but at least 3: 30 samples make 10 jumps, and
    // 6 make 3.
    const Pair jump = interleaved(
        jumps, [&] { return line.paintFresh(toLineEnd); }, [&] { return small.paintFresh(toEnd); });
    out.push_back({"one-time: first jump to the end of a " + lineName + " line (measures the line once)",
                   formatSeconds(jump.subject), formatSeconds(jump.baseline), "a frame at the end of a 1 MiB log",
                   jump.subject / jump.baseline, std::nullopt, decodedPerFrame(before, jumps + 1)});
}

void scriptFrameFigures(const Settings& settings, const std::string& small, const std::string& folder, Figures& out)
{
    const std::string path = folder + "/scripts.log";
    writeScriptsLog(path, settings.smallBytes);
    Frame smallFrame(small);
    Frame scripts(path);
    const Pair end = interleaved(
        settings.frameSamples, [&] { return scripts.paintFresh(toEnd); },
        [&] { return smallFrame.paintFresh(toEnd); });
    out.push_back({"frame 1280 x 800 at the end of a 1 MiB log in many scripts and emoji", formatSeconds(end.subject),
                   formatSeconds(end.baseline), "a frame at the end of a 1 MiB log", end.subject / end.baseline,
                   std::nullopt, ""});
    // Nothing is painted after this, so the file can go while its frame still exists.
    std::filesystem::remove(path);
}

void jumpAndCopyFigures(const Settings& settings, const DataFiles& files, const std::string& folder, Figures& out)
{
    const std::string bigName = formatBytes(static_cast<double>(fileSize(files.big)));
    Frame small(files.small);
    {
        // Lines spread over the whole log, each in a block no frame has read yet.
        Frame big(files.big);
        const std::int64_t lines = big.document().lineCount().value;
        const int jumps = settings.frameSamples + 1;
        int jump = 0;
        const Pair pair = interleaved(
            settings.frameSamples,
            [&] {
                // Takes odd multiples of an even step, staying clear of both ends: with 1200 lines
                // and 5 jumps the divisor is 12, giving 100, 300, 500, 700 and 900. Multiplying
                // first keeps the division from rounding the step away.
                const std::int64_t line = lines * (2 * jump++ + 1) / (2 * jumps + 2);
                return big.paintFresh([line](TextView& view) { view.scrollBy(0, LineCount(line)); });
            },
            [&] { return small.paintFresh(toEnd); });
        out.push_back({"frame after a jump to a line far away in a " + bigName + " log (its block not cached)",
                       formatSeconds(pair.subject), formatSeconds(pair.baseline), "a frame at the end of a 1 MiB log",
                       pair.subject / pair.baseline, 3.0, ""});
    }

    const std::string path = folder + "/copied.log";
    writeLogFile(path, settings.copyBytes, 8);
    Frame copied(path);
    copied.view().selectAll();
    std::vector<double> times;
    std::int64_t growth = 0;
    std::size_t length = 0;
    for (int i = 0; i < 3; ++i) {
        // Growth is the peak after the copy less the resident size before it: 300 MiB resident and
        // a peak of 420 MiB make 120 MiB. The peak must be reset in each round, or an earlier,
        // higher one would be counted. The largest of the three rounds is kept.
        const std::int64_t before = processStatusBytes("VmRSS:");
        resetPeakMemory();
        Stopwatch watch;
        const QString text = copied.view().selectedText();
        times.push_back(watch.seconds());
        growth = std::max(growth, processStatusBytes("VmHWM:") - before);
        // Counted in UTF-16 units, hence the doubling where the row gives bytes.
        length = static_cast<std::size_t>(text.size());
    }
    const auto bytes = static_cast<double>(fileSize(path));
    if (length == 0)
        throw std::runtime_error("the selection copied nothing");
    // The second value is a size and not a time, so there is no ratio to work out and 0 is passed.
    out.push_back({"copy of a " + formatBytes(bytes) + " selection as a string (selectedText())",
                   formatSeconds(median(times)), formatBytes(bytes), "selected bytes", 0, std::nullopt,
                   "peak memory grew by " + formatBytes(static_cast<double>(growth)) + ", the copy itself "
                       + formatBytes(static_cast<double>(length) * 2) + " of UTF-16"});

    // What Ctrl+C does: the clipboard is given the selection's UTF-8, which a paste takes
    // as it is.
    QClipboard* const clipboard = QGuiApplication::clipboard();
    times.clear();
    growth = 0;
    qsizetype copiedBytes = 0;
    for (int i = 0; i < 3; ++i) {
        // Emptied before the memory is read, so the data found afterwards comes from this round's
        // copy.
        clipboard->clear();
        const std::int64_t before = processStatusBytes("VmRSS:");
        resetPeakMemory();
        Stopwatch watch;
        copied.view().copy();
        const QMimeData* const data = clipboard->mimeData();
        // Asking for the bytes is part of the timing, as a paste would do it. Missing data counts
        // as 0 bytes, and the check after the loop sees the last round's count.
        copiedBytes = data ? data->data(QStringLiteral("text/plain;charset=utf-8")).size() : 0;
        times.push_back(watch.seconds());
        growth = std::max(growth, processStatusBytes("VmHWM:") - before);
    }
    if (copiedBytes == 0)
        throw std::runtime_error("Ctrl+C put nothing on the clipboard");
    out.push_back({"Ctrl+C of the same selection (its UTF-8 on the clipboard, taken back as a paste takes it)",
                   formatSeconds(median(times)), formatBytes(bytes), "selected bytes", 0, std::nullopt,
                   "peak memory grew by " + formatBytes(static_cast<double>(growth)) + ", the copy itself "
                       + formatBytes(static_cast<double>(copiedBytes)) + " of UTF-8"});
    clipboard->clear();
    std::filesystem::remove(path);
}

} // namespace lorvane::bench
