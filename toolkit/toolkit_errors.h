#pragma once

#include <stdexcept>

namespace lorvane::toolkit {

// Every failure the toolkit raises derives from this.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// The file could not be opened, or is not a regular file.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

} // namespace lorvane::toolkit
