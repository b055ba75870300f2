/*
 * Keeps the ascending offsets at which a text's lines start and answers line queries from them and
 * the text passed in. Extending scans only the bytes past the indexed length and adds one start
 * per break; truncating cuts the array back. The first start stays 0, and a text that ends in a
 * break has a last start equal to its length, which lets a CR LF split over two calls be joined.
 * The longest broken line is cached beside the starts.
 */
#include "line_index.h"

#include <algorithm>
#include <cstring>

namespace lorvane::textcore {
namespace {

const char* find(const char* from, const char* end, char c)
{
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return hit != nullptr ? static_cast<const char*>(hit) : end;
}

} // namespace

LineIndex::LineIndex()
{
    starts_.push_back(0);
}

std::size_t LineIndex::countedLines() const
{
    if (length_ == 0)
        return 0;
    // A last start equal to the length is the empty line after a final break: "a\n" has starts 0
    // and 2 and counts one line, "a\nb" has the same starts but length 3 and counts two.
    return starts_.back() == length_ ? starts_.size() - 1 : starts_.size();
}

std::string_view LineIndex::lineBytes(std::string_view text, std::size_t line) const
{
    assert(static_cast<std::int64_t>(text.size()) >= length_);
    assert(line < starts_.size());
    if (line >= starts_.size())
        return {};
    const auto start = static_cast<std::size_t>(starts_[line]);
    auto end = static_cast<std::size_t>(line + 1 < starts_.size() ? starts_[line + 1] : length_);
    // LF is tested before CR so that both bytes of a CR LF go; a lone CR or LF loses one byte.
    if (end > start && text[end - 1] == '\n')
        --end;
    if (end > start && text[end - 1] == '\r')
        --end;
    return text.substr(start, end - start);
}

std::int64_t LineIndex::longestLine(std::string_view text) const
{
    if (!longestKnown_) {
        std::int64_t longest = 0;
        for (std::size_t line = 0; line + 1 < starts_.size(); ++line)
            longest = std::max(longest, static_cast<std::int64_t>(lineBytes(text, line).size()));
        longestBroken_ = longest;
        longestKnown_ = true;
    }
    // The last line has no break yet and can still grow, so it is measured afresh and kept out of
    // the cache.
    return std::max(longestBroken_, length_ - starts_.back());
}

bool LineIndex::extend(std::string_view text, std::size_t maxLines)
{
    assert(static_cast<std::int64_t>(text.size()) >= length_);
    const std::size_t oldLines = starts_.size();
    const std::int64_t oldLength = length_;
    const std::int64_t oldLongest = longestBroken_;
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* at = base + length_;
    if (at == end)
        return true;

    bool joinedCrLf = false;
    // The CR already made a start at length_; the LF only moves it one byte on. The line before
    // keeps its length, so longestBroken_ stands.
    if (at != base && at[-1] == '\r' && *at == '\n') {
        assert(starts_.back() == length_);
        starts_.pop_back();
        starts_.push_back(length_ + 1);
        joinedCrLf = true;
        ++at;
    }
    try {
        std::int64_t lineStart = starts_.back();
        // Each kind of break is searched for separately, so a text without CRs is
        // scanned for CR once.
        const char* nextLf = find(at, end, '\n');
        const char* nextCr = find(at, end, '\r');
        while (true) {
            const char* const breakAt = std::min(nextLf, nextCr);
            if (breakAt == end)
                break;
            const char* next = breakAt + 1;
            if (*breakAt == '\r' && next != end && *next == '\n')
                ++next;
            // Another break would add a line beyond maxLines, so the starts pushed by this call
            // are undone.
            if (starts_.size() >= maxLines) {
                restore(oldLines, oldLength, oldLongest, joinedCrLf);
                return false;
            }
            const std::int64_t breakOffset = breakAt - base;
            longestBroken_ = std::max(longestBroken_, breakOffset - lineStart);
            lineStart = next - base;
            starts_.push_back(lineStart);
            // Only a search result already passed is renewed; a CR LF passes both.
            if (nextLf < next)
                nextLf = find(next, end, '\n');
            if (nextCr < next)
                nextCr = find(next, end, '\r');
        }
    } catch (...) {
        restore(oldLines, oldLength, oldLongest, joinedCrLf);
        throw;
    }
    length_ = static_cast<std::int64_t>(text.size());
    return true;
}

void LineIndex::restore(std::size_t lines, std::int64_t length, std::int64_t longest, bool joinedCrLf)
{
    starts_.truncate(joinedCrLf ? lines - 1 : lines);
    if (joinedCrLf)
        starts_.push_back(length);  // the room is there: it held this entry before
    length_ = length;
    longestBroken_ = longest;
}

void LineIndex::truncate(std::string_view text, std::int64_t length)
{
    assert(length >= 0 && length <= length_);
    assert(static_cast<std::int64_t>(text.size()) >= length);
    if (length == length_)
        return;
    const auto all = starts_.view();
    // Starts equal to length stay, since the break before them is kept.
    const auto kept = static_cast<std::size_t>(std::upper_bound(all.begin(), all.end(), length) - all.begin());
    assert(kept >= 1);
    starts_.truncate(kept);
    // Cutting a CR LF between its bytes leaves a lone CR, which is a break of its own.
    if (length > 0 && text[static_cast<std::size_t>(length - 1)] == '\r' && starts_.back() != length)
        starts_.push_back(length);
    length_ = length;
    longestKnown_ = false;
}

} // namespace lorvane::textcore
