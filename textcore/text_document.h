#pragma once
// The text a memo holds.

#include "byte_source.h"
#include "growable_region.h"
#include "line_index.h"
#include "line_source.h"
#include "units.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>

namespace lorvane::textcore {

// Thrown when a load would not fit the memory budget (or the line limit).
class CapacityError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How much memory the held bytes and their line index may take together.
struct MemoryBudget {
    ByteCount limit;
    // About half of the machine's physical memory.
    static MemoryBudget fromPhysicalMemory();
};

enum class LoadOutcome {
    Unchanged,  // the bytes form the same lines as those held: nothing changed, nothing to repaint
    Appended,   // the held lines are the first lines of the new text; the last held line may have grown
    Replaced,   // the whole content was replaced
};

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::Unchanged;
    ByteCount consumed;  // bytes read from the source, from offset 0 to where reading ended
};

// Bytes plus a line index. Every CR LF pair, lone CR and lone LF ends a line.
class TextDocument final : public LineSource {
public:
    static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 20;
    // An append-only load first checks that the held bytes are still the source's in
    // its first and last window of this size (or in all of them, when they are fewer
    // than two windows).
    //
    // Every tick that sees a growing file pays for both windows, so each is one page of
    // the page cache: two reads of 4 KiB, each about as dear as the open itself, where
    // 64 KiB windows would double the cost of the whole tick. What they have to catch is
    // small. A log restarted in place (truncated and written again, past the old size
    // between two ticks) differs within its first line, whose time stamp changed; a
    // writer that goes back over what it wrote rewrites its last line or lines. A
    // rewrite of the middle alone, with the file grown, goes unseen until the file is
    // replaced or shrinks: the price of not reading the whole file on every tick.
    static constexpr std::size_t kVerifyWindow = std::size_t{4} << 10;
    // New bytes read together with the last window: a tick that finds a few lines
    // appended then costs one read after the first window, not two.
    static constexpr std::size_t kReadAhead = std::size_t{64} << 10;

    // blockSize: how much one read asks the source for.
    explicit TextDocument(MemoryBudget budget = MemoryBudget::fromPhysicalMemory(),
                          std::size_t blockSize = kDefaultBlockSize);
    ~TextDocument() override;
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;

    // Reads the source from offset 0 until a read returns 0. If the bytes form the
    // same lines as those held (line breaks of any kind being equal), nothing changes
    // and the outcome is Unchanged; otherwise the content becomes exactly those
    // bytes. Never holds two copies of the text. Throws CapacityError when the bytes
    // and index would exceed the budget; I/O failures from the source propagate. After
    // a throw the document still holds a consistent text.
    //
    // When the source has the identity of the last load's source, is longer than the
    // held text, and matches it in the verification windows (kVerifyWindow), only the
    // bytes after the held ones are read, up to the size announced (or fewer, if a read
    // ends before it): the outcome is Appended, or Unchanged if the one new byte is the
    // LF of a held final CR.
    LoadResult load(ByteSource& source);

    // Lines as a line list counts them: the empty line after a final break is not counted.
    LineCount countedLines() const;

    ByteCount size() const;            // bytes held
    std::string_view bytes() const;    // all bytes held
    ByteCount indexBytes() const;      // what the line index takes

    // LineSource
    LineCount lineCount() const override;
    std::string_view lineBytes(LineNumber line) const override;
    ByteCount longestLine() const override;

private:
    struct Difference;
    // Compares the source with the held bytes: as bytes, then from the first byte that
    // differs on, as lines. Changes nothing.
    Difference compareWithHeld(ByteSource& source);
    // Whether the source still has the held bytes in the verification windows.
    struct Verification;
    // Whether the source still holds the held bytes in the verification windows. The
    // read of the last window goes on into the new bytes, up to kReadAhead of them.
    Verification verifyWindows(ByteSource& source, ByteCount announced) const;
    LoadResult appendFrom(ByteSource& source, ByteCount announced, std::span<const char> alreadyRead);
    // Keeps the first `from` bytes and reads the rest of the source after them;
    // `alreadyRead` are the source's bytes from `from` on, read while comparing.
    enum class ReadEnd { AtZeroRead, AtAnnouncedSize };
    ByteCount replaceFrom(ByteSource& source, ByteOffset from, std::span<const char> alreadyRead,
                          ByteCount announced, ReadEnd end = ReadEnd::AtZeroRead);
    void append(std::size_t length);
    std::int64_t room() const;
    bool endsWithCr() const;

    MemoryBudget budget_;
    std::size_t blockSize_;
    GrowableRegion bytes_;
    LineIndex index_;
    // The identity of the source of the last load that completed.
    std::optional<SourceIdentity> identity_;
};

} // namespace lorvane::textcore
