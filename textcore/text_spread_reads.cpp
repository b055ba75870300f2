// A load's whole blocks read by the compressing workers, each its own: the loading thread
// only asks for them in order and takes them into the text.
#include "text_document.h"

#include <cassert>

namespace lorvane::textcore {

TextDocument::SpreadReads TextDocument::readBlocks(ByteSource& source, ByteOffset offset, ByteCount announced)
{
    assert(offset == ByteOffset::after(size()));
    // The workers are done with the source before the load goes on without them.
    struct Drop {
        BlockStore& store;
        ~Drop() { store.dropReads(); }
    } drop{store_};
    store_.finishCompression();
    const ByteCount blockSize = ByteCount::of(blockSize_);
    const ByteOffset end = ByteOffset::after(announced);
    ByteOffset asked = offset;
    bool holeAhead = false;
    SpreadReads reads;
    for (;;) {
        while (!holeAhead && store_.blocksReading() < store_.maxReading() && asked + blockSize <= end) {
            // A hole is taken as zeros by the caller, once the blocks before it are in.
            if (asked > offset && source.nextData(asked) > asked) {
                holeAhead = true;
                break;
            }
            store_.readBlock(source);
            asked += blockSize;
        }
        if (store_.blocksReading() == 0)
            return reads;
        checkpoint(offset.fromFirst());
        const ByteOffset before = ByteOffset::after(size());
        const std::size_t got = store_.takeRead();
        refuseIfOver(before);
        offset += ByteCount::of(got);
        reads.taken += ByteCount::of(got);
        if (ByteCount::of(got) < blockSize) {
            reads.ended = true;
            return reads;
        }
    }
}

} // namespace lorvane::textcore
