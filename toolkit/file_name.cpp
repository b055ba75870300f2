/*
 * Takes the file name off the end of a path.
 */
#include "file_name.h"

namespace lorvane::toolkit {

QString ExtractFileName(const QString& FileName)
{
    // Without a slash, -1 + 1 keeps the whole text.
    return FileName.mid(FileName.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace lorvane::toolkit
