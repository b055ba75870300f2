#include "Unit1.h"
#include "figures.h"
#include "growing_file.h"
#include "file_byte_source.h"
#include "measure.h"
#include "text_document.h"
#include "text_view.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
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
        LoadFormDescription(*form_);
        tick();  // the first, whole load
    }

    double tick()
    {
        WatchedFileName = path_;
        LastFileSize = lastFileSize_;
        Stopwatch watch;
        form_->Timer1Timer(nullptr);
        const double seconds = watch.seconds();
        lastFileSize_ = LastFileSize;
        if (lorvane::toolkit::Application->Terminated())
            throw std::runtime_error("a tick failed");
        return seconds;
    }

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
        QApplication::processEvents();
    }

    // A frame with nothing cached: the view as it is after a change of content,
    // then `position` (timed with the painting).
    template <class Position>
    double paint(Position&& position)
    {
        view_.sourceChanged(SourceChange::Replaced);
        Stopwatch watch;
        position(view_);
        view_.render(&image_);
        return watch.seconds();
    }

    std::int64_t decodedBytes() const { return view_.stats().decodedBytes; }

private:
    TextDocument document_;
    TextView view_;
    QImage image_;
};

void toEnd(TextView& view)
{
    view.scrollBy(0, LineCount(std::int64_t{1} << 31));
}

void toStart(TextView& view)
{
    view.horizontalScrollBar()->setValue(0);
}

void toFarRight(TextView& view)
{
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
}

} // namespace

void tickFigures(const Settings& settings, const DataFiles& files, Figures& out)
{
    lorvane::toolkit::TApplication application;
    const std::string bigName = formatBytes(static_cast<double>(fileSize(files.big)));
    Watch big(files.big);
    Watch small(files.small);
    Writer writer;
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

    const Pair bare = interleaved(
        settings.tickSamples, [&] { return appendedTick(big, files.big); },
        [&] { return bareOpenStatReadClose(files.big, true); });
    out.push_back({"tick that finds 10 KiB appended (" + bigName + ")", formatSeconds(bare.subject),
                   formatSeconds(bare.baseline), "open + fstat + pread 10 KiB + close", bare.subject / bare.baseline,
                   3.0, ""});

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
        Frame big(files.big);
        const Pair end = interleaved(
            settings.frameSamples, [&] { return big.paint(toEnd); }, [&] { return small.paint(toEnd); });
        out.push_back({"frame 1280 x 800 at the end of a " + bigName + " log", formatSeconds(end.subject),
                       formatSeconds(end.baseline), "the same in a 1 MiB log", end.subject / end.baseline, 1.2, ""});
    }

    Frame line(files.line);
    for (const auto& [where, position] : {std::pair{"start", &toStart}, std::pair{"far right", &toFarRight}}) {
        const std::int64_t decodedBefore = line.decodedBytes();
        const Pair pair = interleaved(
            settings.frameSamples, [&] { return line.paint(position); }, [&] { return small.paint(toEnd); });
        const auto decodedPerFrame =
            static_cast<double>(line.decodedBytes() - decodedBefore) / (settings.frameSamples + 1);
        out.push_back({std::string("frame at the ") + where + " of a " + lineName + " line without a break",
                       formatSeconds(pair.subject), formatSeconds(pair.baseline), "a frame at the end of a 1 MiB log",
                       pair.subject / pair.baseline, 2.0, formatBytes(decodedPerFrame) + " decoded a frame"});
    }
}

} // namespace lorvane::bench
