#pragma once

#include <QString>

namespace lorvane::toolkit {

// The file-name part of a Linux path: the text after the last '/', or the whole
// path when it has none. '\' and ':' are ordinary characters of a name.
QString ExtractFileName(const QString& FileName);

} // namespace lorvane::toolkit
