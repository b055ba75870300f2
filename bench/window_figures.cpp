// Ticks of the main window shown on an X display, each followed by its paint and the
// flush to the X server: the process's CPU time (every thread) of a tick that finds lines
// appended to a large log, against a tick that finds nothing and against ticks that paint
// one row or the whole view, or that paint the view's area with no text at all. Usage: lorvane_bench_window [--quick], with
// QT_QPA_PLATFORM=xcb and DISPLAY set (bench/run starts it under xvfb-run).
#include "Unit1.h"
#include "figure_table.h"
#include "figures.h"
#include "growing_file.h"
#include "layout_metrics.h"
#include "log_generator.h"
#include "measure.h"
#include "temporary_folder.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QWindow>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

using namespace lorvane::bench;
using lorvane::toolkit::Application;
using lorvane::toolkit::TMemo;

namespace {

// The viewport's paint events and the area they covered, as they arrive.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* viewport) { viewport->installEventFilter(this); }
    std::int64_t frames = 0;
    std::int64_t pixels = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++frames;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += std::int64_t{r.width()} * r.height();
        }
        return false;
    }
};

// A widget over the whole viewport that paints its background and nothing else: what
// the toolkit itself costs to paint an area as big as the view and flush it.
class BlankCover : public QWidget {
public:
    explicit BlankCover(QWidget* viewport) : QWidget(viewport), painted(this)
    {
        setAutoFillBackground(true);
        hide();
    }
    PaintCounter painted;
};

// The main window as the program shows it once its file is chosen; the ticks are its
// timer handler, called here rather than by its timer.
class Window {
public:
    explicit Window(const std::string& path) : path_(path), form_(std::make_unique<TForm1>())
    {
        LoadFormDescription(*form_);
        form_->PlaceOnScreen();
        form_->show();
        const Stopwatch shown;
        while (!form_->windowHandle() || !form_->windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (shown.seconds() > 10)
                throw std::runtime_error("the window was never exposed");
        }
        painted_ = std::make_unique<PaintCounter>(memo().viewport());
        blank_ = std::make_unique<BlankCover>(memo().viewport());
        WatchedFileName = QString::fromStdString(path);
        LastFileSize = 0;
        const Stopwatch load;
        measure([&] { tick(); }, painted_.get());
        loadSeconds_ = load.seconds();
        rowHeight_ = lorvane::textview::LayoutMetrics(memo().font()).lineHeight();
    }

    TMemo& memo() { return *form_->Memo1; }
    double loadSeconds() const { return loadSeconds_; }
    const PaintCounter& painted() const { return *painted_; }
    const PaintCounter& blankPainted() const { return blank_->painted; }

    void tick()
    {
        form_->Timer1Timer(nullptr);
        if (Application->Terminated())
            throw std::runtime_error("a tick failed");
    }

    // CPU seconds of `work` and of the event loop after it: with `paints`, until that
    // widget has painted and the X server has answered a round trip, so that the
    // backing store's flush has reached it.
    double measure(const std::function<void()>& work, const PaintCounter* paints)
    {
        const std::int64_t frames = paints ? paints->frames : 0;
        const double start = processCpuSeconds();
        work();
        if (paints)
            waitForPaint(*paints, frames);
        else
            QCoreApplication::processEvents();
        return processCpuSeconds() - start;
    }

    // An unchanged tick, then the blank cover over the viewport painted whole. Showing
    // the cover and hiding it again (which repaints the view under it) are not timed.
    double blankPaint()
    {
        // Their paints are not counted either.
        const auto untimed = [](PaintCounter& counter, const std::function<void()>& change) {
            const std::int64_t frames = counter.frames;
            const std::int64_t pixels = counter.pixels;
            change();
            waitForPaint(counter, frames);
            counter.frames = frames;
            counter.pixels = pixels;
        };
        // The view's scrolling moves the viewport's children too.
        untimed(blank_->painted, [&] {
            blank_->setGeometry(memo().viewport()->rect());
            blank_->show();
        });
        const double seconds = measure(
            [&] {
                tick();
                blank_->update();
            },
            &blank_->painted);
        untimed(*painted_, [&] { blank_->hide(); });
        return seconds;
    }

    // The row the last line of text stands in, the whole viewport wide.
    QRect lastTextRow()
    {
        const std::int64_t row = memo().Lines->Count() - 1 - memo().topLine().value;
        if (row < 0 || (row + 1) * rowHeight_ > memo().viewport()->height())
            throw std::runtime_error("the last line is not in view");
        return {0, static_cast<int>(row) * rowHeight_, memo().viewport()->width(), rowHeight_};
    }

    void checkShowsWholeFile() const
    {
        if (form_->Memo1->Document().size().value != fileSize(path_))
            throw std::runtime_error("a tick did not show the appended lines");
    }

private:
    static void waitForPaint(const PaintCounter& counter, std::int64_t framesBefore)
    {
        const Stopwatch waited;
        while (counter.frames == framesBefore) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (waited.seconds() > 10)
                throw std::runtime_error("a widget did not paint");
        }
        QGuiApplication::sync();
    }

    std::string path_;
    std::unique_ptr<TForm1> form_;
    std::unique_ptr<PaintCounter> painted_;
    std::unique_ptr<BlankCover> blank_;
    double loadSeconds_ = 0;
    int rowHeight_ = 0;
};

// One kind of sample, and what the viewport painted during its samples.
struct Kind {
    Kind(std::string name_, std::function<double()> sample_, int ticks_ = 1)
        : name(std::move(name_)), sample(std::move(sample_)), ticks(ticks_)
    {
    }
    std::string name;
    std::function<double()> sample;  // CPU seconds of one tick
    int ticks = 1;                   // ticks in one sample
    const PaintCounter* counted = nullptr;  // whose paints are noted: the viewport's when none
    std::vector<double> seconds;
    std::int64_t frames = 0;
    std::int64_t pixels = 0;
};

// Every kind in turn, starting each round from the next one, after one unmeasured round.
void roundRobin(Window& window, std::vector<Kind>& kinds, int rounds)
{
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            Kind& kind = kinds[(k + static_cast<std::size_t>(round + 1)) % kinds.size()];
            const PaintCounter& counted = kind.counted ? *kind.counted : window.painted();
            const std::int64_t frames = counted.frames;
            const std::int64_t pixels = counted.pixels;
            const double seconds = kind.sample();
            if (round < 0)
                continue;
            kind.seconds.push_back(seconds);
            kind.frames += counted.frames - frames;
            kind.pixels += counted.pixels - pixels;
        }
    }
}

std::string paintedNote(const Kind& kind, int rounds, std::int64_t viewportPixels)
{
    const double ticks = static_cast<double>(rounds) * kind.ticks;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f paints a tick, %.0f %% of the viewport", static_cast<double>(kind.frames) / ticks,
                  100.0 * static_cast<double>(kind.pixels) / ticks / static_cast<double>(viewportPixels));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    if (argc > 1 && !quick) {
        std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
        return 2;
    }
    const std::uint64_t bytes = quick ? std::uint64_t{64} << 20 : std::uint64_t{1} << 30;
    // LORVANE_BENCH_ROUNDS: more rounds, for a profile of the ticks themselves.
    const int rounds = qEnvironmentVariableIntValue("LORVANE_BENCH_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("LORVANE_BENCH_ROUNDS") : quick ? 15 : 101;
    constexpr int kBatch = 20;

    try {
        TemporaryFolder folder;
        const std::string path = folder.file("big.log");
        std::printf("generating %s of log into a temporary folder...\n", formatBytes(static_cast<double>(bytes)).c_str());
        std::fflush(stdout);
        writeLogFile(path, bytes, 1);

        lorvane::toolkit::TApplication application(argc, argv);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            throw std::runtime_error("these figures need a real window: run with QT_QPA_PLATFORM=xcb on an X display");
        Window window(path);
        const QSize viewport = window.memo().viewport()->size();
        cpu_set_t cores;
        CPU_ZERO(&cores);
        ::sched_getaffinity(0, sizeof cores, &cores);
        std::printf("window on %s, viewport %d x %d, %d cores; the log loaded in %s\n", qgetenv("DISPLAY").constData(),
                    viewport.width(), viewport.height(), CPU_COUNT(&cores),
                    formatSeconds(window.loadSeconds()).c_str());
        std::fflush(stdout);

        // Ticks that find nothing cost microseconds: those are measured 20 at a time.
        const auto batched = [&](const std::function<void()>& one) {
            return [&window, one] {
                return window.measure(
                           [&] {
                               for (int i = 0; i < kBatch; ++i)
                                   one();
                           },
                           nullptr)
                       / kBatch;
            };
        };
        enum { kBare, kUnchanged, kRow, kWhole, kBlank, kAppended };
        std::vector<Kind> kinds;
        kinds.emplace_back("open + fstat + close", batched([&] { bareOpenStatReadClose(path, false); }), kBatch);
        kinds.emplace_back("an unchanged tick", batched([&] {
                               window.tick();
                               QCoreApplication::processEvents();
                           }),
                           kBatch);
        kinds.emplace_back("an unchanged tick + one row's paint", [&] {
            const QRect row = window.lastTextRow();
            return window.measure(
                [&] {
                    window.tick();
                    window.memo().viewport()->update(row);
                },
                &window.painted());
        });
        kinds.emplace_back("a tick that paints the whole view", [&] {
            return window.measure(
                [&] {
                    window.tick();
                    window.memo().viewport()->update();
                },
                &window.painted());
        });
        kinds.emplace_back("an unchanged tick + the view's area painted blank", [&] { return window.blankPaint(); });
        kinds.back().counted = &window.blankPainted();
        Writer writer;
        for (const int lines : {1, 100, 10000}) {
            kinds.emplace_back(std::to_string(lines) + (lines == 1 ? " line" : " lines"), [&window, &writer, &path, lines] {
                writer.appendLines(path, lines);
                const double seconds = window.measure([&] { window.tick(); }, &window.painted());
                window.checkShowsWholeFile();
                return seconds;
            });
        }
        roundRobin(window, kinds, rounds);

        const std::int64_t viewportPixels = std::int64_t{viewport.width()} * viewport.height();
        const std::string logName = formatBytes(static_cast<double>(bytes));
        Figures figures;
        const auto compare = [&](const std::string& name, std::size_t subject, std::size_t baseline,
                                 std::optional<double> target) {
            const double s = median(kinds[subject].seconds);
            const double b = median(kinds[baseline].seconds);
            figures.push_back({"CPU of " + name + ", at the end of a " + logName + " log", formatSeconds(s),
                               formatSeconds(b), kinds[baseline].name, s / b, target,
                               paintedNote(kinds[subject], rounds, viewportPixels)});
        };
        compare(kinds[kUnchanged].name, kUnchanged, kBare, std::nullopt);
        compare(kinds[kRow].name, kRow, kUnchanged, std::nullopt);
        compare(kinds[kWhole].name, kWhole, kUnchanged, std::nullopt);
        compare(kinds[kBlank].name, kBlank, kUnchanged, std::nullopt);
        for (std::size_t i = kAppended; i < kinds.size(); ++i) {
            const std::string name = "a tick that finds " + kinds[i].name + " appended";
            if (i == kAppended)
                compare(name, i, kRow, 3.0);
            compare(name, i, kUnchanged, std::nullopt);
            compare(name, i, kWhole, std::nullopt);
            compare(name, i, kBlank, std::nullopt);
        }
        printFigures(figures);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
