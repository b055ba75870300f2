// A text loaded the way a file being written delivers it: grown in pieces cut at any
// byte, now and then cut short, rewritten here and there or replaced, loaded between the
// pieces through the append path where it applies. After every load the document must
// hold exactly the lines one whole load of the same bytes gives, its outcome must say
// truly whether they changed, and what its last change says it kept must read as before.
//
// The input is read from both ends: the text from the front, the decisions (piece
// lengths, when to load, which fault) from the back.

#include "memory_byte_source.h"
#include "reference_lines.h"
#include "text_document.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

using namespace lorvane;
using namespace lorvane::textcore;
using lorvane::testing::MemoryByteSource;

namespace {

constexpr MemoryBudget kPlenty{ByteCount(std::int64_t{1} << 30)};
// Enough for texts of several check spans, whose middle the append path skips.
constexpr std::size_t kMaxText = 5 * CheckSpans::kSpan;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "append-lines mismatch: %s\n", what);
        std::abort();
    }
}

// The lines joined by LFs. No line holds an LF, so two texts have the same lines exactly
// when these are equal, and the lines of one begin the other's (its last line perhaps
// lengthened) exactly when this begins the other's.
std::string joinedLines(const TextDocument& document)
{
    std::string joined;
    for (std::int64_t i = 0; i < document.lineCount().value; ++i) {
        joined += document.lineBytes(LineNumber(i));
        joined += '\n';
    }
    joined.pop_back();
    return joined;
}

// The document's index describes the given bytes, split the obvious way.
void requireDescribes(const TextDocument& document, std::string_view bytes, const char* what)
{
    const QList<QByteArray> reference = referenceLines(bytes);
    require(document.lineCount().value == reference.size(), what);
    for (qsizetype i = 0; i < reference.size(); ++i)
        require(document.lineBytes(LineNumber(i))
                    == std::string_view(reference[i].constData(), static_cast<std::size_t>(reference[i].size())),
                what);
    require(document.longestLine().value == referenceLongest(reference), what);
    require(document.listedLines().value == referenceListed(bytes), what);
}

// The document holds the lines of one whole load of `bytes` into a fresh document.
void requireWholeLoadLines(const TextDocument& document, std::string_view bytes)
{
    TextDocument whole(kPlenty, TextDocument::kDefaultBlockSize, 0);
    MemoryByteSource source{std::string(bytes)};
    whole.load(source);
    require(whole.bytes() == bytes, "a whole load holds every byte");

    require(document.lineCount() == whole.lineCount(), "lineCount");
    for (std::int64_t i = 0; i < whole.lineCount().value; ++i)
        require(document.lineBytes(LineNumber(i)) == whole.lineBytes(LineNumber(i)), "lineBytes");
    require(document.listedLines() == whole.listedLines(), "listedLines");
    require(document.longestLine() == whole.longestLine(), "longestLine");
}

class Run {
public:
    Run(FuzzedDataProvider& input, MemoryBudget budget, std::size_t blockSize, unsigned workers)
        : input_(input), tightBudget_(budget.limit < kPlenty.limit), document_(budget, blockSize, workers)
    {
        file_.reportedIdentity = identity_;
    }

    void step()
    {
        bool loadNow = input_.ConsumeBool();
        switch (input_.ConsumeIntegralInRange(0, 15)) {
        case 12:
            appendRepeated();
            break;
        case 13:
            // Cut short in place (a log emptied by copytruncate, or cut back): the next
            // tick sees the size fall before the writer can grow it past the held size.
            file_.bytes.resize(input_.ConsumeIntegralInRange<std::size_t>(0, file_.bytes.size()));
            loadNow = true;
            break;
        case 11:
            rewriteAnywhere();
            loadNow = true;
            break;
        case 14:
            rewriteInSpan();
            break;
        case 15:
            // Another file under the name, starting like the old one or not at all.
            ++identity_.inode;
            file_.reportedIdentity = identity_;
            file_.bytes.resize(input_.ConsumeIntegralInRange<std::size_t>(0, file_.bytes.size()));
            break;
        default:
            append(input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange<std::size_t>(1, 40)));
            break;
        }
        if (loadNow)
            load();
    }

    void load()
    {
        static constexpr std::size_t kMaxReads[] = {std::numeric_limits<std::size_t>::max(), 1, 2, 3, 7, 100};
        file_.maxRead = input_.PickValueInArray(kMaxReads);
        // The size taken before the writer's last bytes: those are left to the next load.
        std::size_t lag = 0;
        if (input_.ConsumeIntegralInRange(0, 3) == 0)
            lag = input_.ConsumeIntegralInRange<std::size_t>(0, std::min<std::size_t>(file_.bytes.size(), 64));
        const auto announced = static_cast<std::int64_t>(file_.bytes.size() - lag);
        file_.reportedSize = lag > 0 ? std::optional<std::int64_t>(announced) : std::nullopt;

        const std::string before = joinedLines(document_);
        const std::string heldBefore = document_.bytes();
        const std::uint64_t revision = document_.revision();
        LoadResult result;
        try {
            result = document_.load(file_);
        } catch (const CapacityError&) {
            require(tightBudget_, "only a tight budget refuses a text");
            requireDescribes(document_, document_.bytes(), "a refused load leaves a consistent text");
            return;
        }
        const auto consumed = static_cast<std::size_t>(result.consumed.value);
        require(result.consumed.value >= announced && consumed <= file_.bytes.size(),
                "a load reads at least the size it was told, and no byte that is not there");
        const std::string_view loaded(file_.bytes.data(), consumed);
        requireWholeLoadLines(document_, loaded);

        const std::string after = joinedLines(document_);
        require((result.outcome == LoadOutcome::Unchanged) == (after == before),
                "the outcome is Unchanged exactly when the lines are the same");
        require((result.outcome == LoadOutcome::Unchanged) == (document_.revision() == revision),
                "the revision counts the loads that change the lines");
        if (result.outcome != LoadOutcome::Unchanged)
            requireKept(document_.lastChange(), heldBefore, document_.bytes());
        switch (result.outcome) {
        case LoadOutcome::Unchanged:
            // The same bytes, or the LF that completes a held CR: the same lines either way.
            require(document_.bytes() == heldBefore || document_.bytes() == heldBefore + "\n",
                    "an unchanged text keeps its bytes");
            break;
        case LoadOutcome::Appended:
            require(after.starts_with(before), "an append keeps the held lines and only lengthens the last");
            [[fallthrough]];
        case LoadOutcome::Replaced:
            require(document_.bytes() == loaded, "a changed text is exactly the bytes read");
            break;
        }
    }

    // Checked once a run, at the end: both the document and the whole load it is compared
    // with could share a fault of the line index.
    void requireSplitAsReference() const
    {
        requireDescribes(document_, document_.bytes(), "the lines are split as the reference splits them");
    }

private:
    // What a change says it kept reads as it did: whole lines, and the starts of lines.
    static void requireKept(const TextChange& change, std::string_view before, std::string_view after)
    {
        const QList<QByteArray> old = referenceLines(before);
        const QList<QByteArray> now = referenceLines(after);
        for (qsizetype line = 0; line < old.size(); ++line) {
            for (const qsizetype byte : {qsizetype{0}, old[line].size() / 2, old[line].size()}) {
                if (change.keeps(LineNumber(line), ByteOffset(byte)))
                    require(line < now.size() && now[line].left(byte) == old[line].left(byte),
                            "what a change says it kept reads as it did");
            }
        }
    }

    // A few bytes anywhere rewritten in place, the file no longer than the held text: a
    // load then compares every block. (Grown as well, the rewrite would be found only once
    // its block comes round.)
    void rewriteAnywhere()
    {
        file_.bytes.resize(std::min<std::size_t>(file_.bytes.size(), static_cast<std::size_t>(document_.size().value)));
        if (file_.bytes.empty())
            return;
        for (int i = 0, n = input_.ConsumeIntegralInRange(1, 3); i < n; ++i) {
            const auto at = input_.ConsumeIntegralInRange<std::size_t>(0, file_.bytes.size() - 1);
            file_.bytes[at] = static_cast<char>(input_.ConsumeIntegral<unsigned char>());
        }
    }

    void append(std::string_view bytes)
    {
        file_.bytes.append(bytes.substr(0, kMaxText - std::min(kMaxText, file_.bytes.size())));
    }

    // Long texts out of little input: the check spans then leave a middle unread.
    void appendRepeated()
    {
        const std::string piece = input_.ConsumeBytesAsString(input_.ConsumeIntegralInRange<std::size_t>(1, 16));
        const auto times = input_.ConsumeIntegralInRange(1, 1024);
        for (int i = 0; i < times && file_.bytes.size() < kMaxText; ++i)
            append(piece);
    }

    // A writer that goes back over what it wrote, within the held text's first or last
    // span: the part a growing file is checked in. (A rewrite of the middle alone goes
    // unseen while the file grows; the document says so.)
    void rewriteInSpan()
    {
        const std::string held = document_.bytes();
        const std::size_t reach = std::min({held.size(), file_.bytes.size(), CheckSpans::kSpan});
        if (reach == 0)
            return;
        const auto back = input_.ConsumeIntegralInRange<std::size_t>(0, reach - 1);
        const std::size_t at = input_.ConsumeBool() ? back : held.size() - 1 - back;
        if (at >= file_.bytes.size())
            return;
        const auto flip = static_cast<char>(input_.ConsumeIntegralInRange(1, 255));
        file_.bytes[at] = static_cast<char>(held[at] ^ flip);
    }

    FuzzedDataProvider& input_;
    const bool tightBudget_;
    SourceIdentity identity_{7, 1};
    MemoryByteSource file_;
    TextDocument document_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // From a byte at a time, through every block edge, to the program's own block. Small
    // blocks are sealed and compressed all the time, which puts breaks, CR LF pairs and
    // the check spans across the edges of compressed blocks.
    static constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 7, 64, 4096, TextDocument::kDefaultBlockSize};
    const std::size_t blockSize = input.PickValueInArray(kBlockSizes);
    // Mostly compressed on the loading thread; now and then by workers, in their order.
    const unsigned workers = input.ConsumeIntegralInRange(0, 7) == 0 ? 2U : 0U;
    MemoryBudget budget = kPlenty;
    if (input.ConsumeIntegralInRange(0, 15) == 0)
        budget = MemoryBudget{ByteCount(input.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 14))};

    Run run(input, budget, blockSize, workers);
    while (input.remaining_bytes() > 0)
        run.step();
    run.load();
    run.requireSplitAsReference();
    return 0;
}
