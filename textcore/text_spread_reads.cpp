// A load's whole blocks read by the compressing workers, each its own: the loading thread
// only asks for them in order and takes them into the text.
#include "text_document.h"

#include <cassert>

namespace lorvane::textcore {

TextDocument::SpreadReads TextDocument::readBlocks(ByteSource& source, std::int64_t offset, ByteCount announced)
{
    assert(offset == size().value);
    // The workers are done with the source before the load goes on without them.
    struct Drop {
        BlockStore& store;
        ~Drop() { store.dropReads(); }
    } drop{store_};
    store_.finishCompression();
    const auto blockSize = static_cast<std::int64_t>(blockSize_);
    std::int64_t asked = offset;
    bool holeAhead = false;
    SpreadReads reads;
    for (;;) {
        while (!holeAhead && store_.blocksReading() < store_.maxReading() && asked + blockSize <= announced.value) {
            // A hole is taken as zeros by the caller, once the blocks before it are in.
            if (asked > offset && source.nextData(ByteOffset(asked)).value > asked) {
                holeAhead = true;
                break;
            }
            store_.readBlock(source);
            asked += blockSize;
        }
        if (store_.blocksReading() == 0)
            return reads;
        checkpoint(ByteCount(offset));
        const ByteOffset before = ByteOffset(0) + size();
        const std::size_t got = store_.takeRead();
        refuseIfOver(before);
        offset += static_cast<std::int64_t>(got);
        reads.taken += static_cast<std::int64_t>(got);
        if (static_cast<std::int64_t>(got) < blockSize) {
            reads.ended = true;
            return reads;
        }
    }
}

} // namespace lorvane::textcore
