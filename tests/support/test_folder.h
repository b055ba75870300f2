#pragma once

// A fresh empty folder for every test function (and every row of its data), so that no
// test sees what another left: renew() in init(), before anything uses the folder.

#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace lorvane::testing {

class TestFolder {
public:
    // The folder before is removed with everything in it.
    void renew()
    {
        dir_.reset();
        dir_.emplace();
        QVERIFY2(dir_->isValid(), qPrintable(dir_->errorString()));
    }

    QString path() const { return folder().path(); }
    QString filePath(const QString& name) const { return folder().filePath(name); }

private:
    const QTemporaryDir& folder() const
    {
        Q_ASSERT_X(dir_.has_value(), "TestFolder", "renew() it in init()");
        return *dir_;
    }

    std::optional<QTemporaryDir> dir_;
};

} // namespace lorvane::testing
