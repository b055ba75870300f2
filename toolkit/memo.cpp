#include "memo.h"

#include <QApplication>

#include <algorithm>
#include <limits>

namespace lorvane::toolkit {

namespace {

// The stream from its position at construction, as the memo's document reads it.
class StreamBytes final : public textcore::ByteSource {
public:
    explicit StreamBytes(TStream& stream)
        : stream_(stream)
        , start_(stream.Position())
    {
    }

    std::int64_t start() const { return start_; }

    ByteCount size() override { return ByteCount(std::max<std::int64_t>(0, stream_.Size() - start_)); }

    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
        Q_ASSERT(offset.value >= 0);
        return stream_.ReadAt(start_ + offset.value, out);
    }

    ByteOffset nextData(ByteOffset from) override
    {
        return ByteOffset(stream_.NextData(start_ + from.value) - start_);
    }

    bool concurrentReads() const override { return stream_.ConcurrentReads(); }

    // Offsets here count from the stream's position, so the same file read from
    // elsewhere than its start is not the source the document held.
    std::optional<textcore::SourceIdentity> identity() const override
    {
        return start_ == 0 ? stream_.Identity() : std::nullopt;
    }

private:
    TStream& stream_;
    const std::int64_t start_;
};

} // namespace

void TMemoLines::LoadFromStream(TStream& Stream)
{
    StreamBytes source(Stream);
    textcore::LoadResult result;
    try {
        result = memo_.load(source);
    } catch (...) {
        // The view may hold positions into what the document held before.
        memo_.followSource();
        memo_.scrollTo(LineNumber(0), 0);
        throw;
    }
    Stream.Seek(source.start() + result.consumed.value, soBeginning);
    if (result.outcome == textcore::LoadOutcome::Unchanged)
        return;
    // The document says what changed; the view takes it from there.
    memo_.followSource();
    // A memo that loads its lines shows them from the top, whatever it showed before.
    memo_.scrollTo(LineNumber(0), 0);
}

int TMemoLines::Count() const
{
    const std::int64_t lines = memo_.document_.listedLines().value;
    Q_ASSERT(lines >= 0);
    return static_cast<int>(std::min<std::int64_t>(lines, std::numeric_limits<int>::max()));
}

TMemo::TMemo(QWidget* Owner, textcore::MemoryBudget budget)
    : TextView(Owner)
    , Lines(&lines_)
    , document_(budget)
    , lines_(*this)
{
    setSource(&document_);
}

TMemo::~TMemo()
{
    setSource(nullptr);
}

void TMemo::Apply(const Settings& settings)
{
    Q_ASSERT(settings.readOnly && settings.text.empty());

    if (auto* form = qobject_cast<TForm*>(parentWidget()))
        form->AlignControl(this, settings.align);

    // Always-on bars, as the stored memo shows both whether or not the text needs them.
    const bool vertical = settings.scrollBars == ssVertical || settings.scrollBars == ssBoth;
    const bool horizontal = settings.scrollBars == ssHorizontal || settings.scrollBars == ssBoth;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

    setFocusPolicy(Qt::StrongFocus);

    if (!settings.parentFont)
        setFont(QApplication::font(this));
}

void LineScroll(TMemo& Memo, int Horizontal, int Vertical)
{
    Memo.scrollBy(Horizontal, LineCount(Vertical));
}

} // namespace lorvane::toolkit
