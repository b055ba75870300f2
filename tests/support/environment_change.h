#pragma once

// Environment variables a test sets, or lets the code under test set, given back as they
// were once it ends.

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>
#include <map>
#include <optional>

namespace lorvane::testing {

using Variables = std::map<QByteArray, std::optional<QByteArray>>;  // nullopt: unset

// What a variable says, or nothing when it is unset.
inline std::optional<QByteArray> variable(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

inline void setVariable(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

// Sets `set` for its lifetime; then those and the `kept` ones are what they were.
class EnvironmentChange {
public:
    explicit EnvironmentChange(const Variables& set, std::initializer_list<const char*> kept = {})
    {
        for (const char* name : kept)
            before_.try_emplace(name, variable(name));
        for (const auto& [name, value] : set) {
            before_.try_emplace(name, variable(name.constData()));
            setVariable(name.constData(), value);
        }
    }
    ~EnvironmentChange()
    {
        for (const auto& [name, value] : before_)
            setVariable(name.constData(), value);
    }
    EnvironmentChange(const EnvironmentChange&) = delete;
    EnvironmentChange& operator=(const EnvironmentChange&) = delete;

private:
    Variables before_;
};

} // namespace lorvane::testing
