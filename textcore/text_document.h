#pragma once
// CONTRACT (to be implemented in textcore/): the text a memo holds.

#include "byte_source.h"
#include "line_source.h"
#include "units.h"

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
    explicit TextDocument(MemoryBudget budget = MemoryBudget::fromPhysicalMemory());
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
};

} // namespace lorvane::textcore
