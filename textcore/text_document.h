#pragma once
// The text a memo holds.

#include "byte_source.h"
#include "growable_region.h"
#include "line_index.h"
#include "line_source.h"
#include "units.h"

#include <cstddef>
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
    LoadResult load(ByteSource& source);

    // Lines as a line list counts them: the empty line after a final break is not counted.
    LineCount countedLines() const;

    ByteCount size() const;            // bytes held
    std::string_view bytes() const;    // all bytes held

    // LineSource
    LineCount lineCount() const override;
    std::string_view lineBytes(LineNumber line) const override;
    ByteCount longestLine() const override;

private:
    struct Difference;
    // Compares the source with the held bytes: as bytes, then from the first byte that
    // differs on, as lines. Changes nothing.
    Difference compareWithHeld(ByteSource& source);
    // Keeps the first `from` bytes and reads the rest of the source after them;
    // `alreadyRead` are the source's bytes from `from` on, read while comparing.
    ByteCount replaceFrom(ByteSource& source, ByteOffset from, std::span<const char> alreadyRead,
                          ByteCount announced);
    void append(std::size_t length);
    std::int64_t room() const;

    MemoryBudget budget_;
    std::size_t blockSize_;
    GrowableRegion bytes_;
    LineIndex index_;
};

} // namespace lorvane::textcore
