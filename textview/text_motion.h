#pragma once
// Where the caret goes by clusters and words. The bytes are read in small pieces around
// the caret, so that moving in a long line never holds the line whole.

#include "line_source.h"
#include "text_selection.h"
#include "units.h"

namespace lorvane::textview {

ByteOffset lineEnd(const textcore::LineSource& source, LineNumber line);
// One grapheme cluster left or right, in the order of the bytes; a line break counts
// as one. A cluster however long is crossed whole, read a window at a time.
TextPosition clusterLeft(const textcore::LineSource& source, TextPosition from);
TextPosition clusterRight(const textcore::LineSource& source, TextPosition from);
// Right: past the run of word characters or of other marks at from, and the spaces after
// it, to the next run's start or the line's end. Left: back over spaces and the run before
// them, to its start. From either end of a line, across its break. These are the words a
// screen reader is told (AccessibleTextWindow::wordAt).
TextPosition wordEdge(const textcore::LineSource& source, TextPosition from, bool forward);
// The word around the cluster at position (the one before it at the line's end), made
// of whole clusters and soft hyphens inside it, or that cluster alone when it is no word
// character.
TextSelection wordAt(const textcore::LineSource& source, TextPosition position);
// The whole of a line's text, without its line break.
TextSelection lineAt(const textcore::LineSource& source, LineNumber line);

} // namespace lorvane::textview
