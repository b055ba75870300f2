/*
 * Checks ExtractFileName against a table: each row pairs a path with the name expected from it,
 * and a single test function compares the two. Only '/' separates, so a path without one comes
 * back whole, and a path that ends in one gives an empty name.
 */
#include "file_name.h"

#include <QTest>

using lorvane::toolkit::ExtractFileName;

class FileNameTest : public QObject {
    Q_OBJECT

private slots:
    void extractsTheTextAfterTheLastSlash_data();
    void extractsTheTextAfterTheLastSlash();
};

void FileNameTest::extractsTheTextAfterTheLastSlash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("absolute") << "/var/log/app.log" << "app.log";
    QTest::newRow("no slash") << "app.log" << "app.log";
    QTest::newRow("backslash and colon are part of a name") << "/dir/a\\b:c.log" << "a\\b:c.log";
    QTest::newRow("drive-like name without slash") << "C:\\logs\\app.log" << "C:\\logs\\app.log";
    QTest::newRow("trailing slash") << "/dir/" << "";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("double slash") << "/dir//app.log" << "app.log";
    QTest::newRow("dot name") << "/dir/.hidden" << ".hidden";
    QTest::newRow("spaces kept") << "/dir/ my log .txt " << " my log .txt ";
    // The bytes are escaped and decoded by fromUtf8, so the row does not depend on the encoding
    // the compiler assumes for the source.
    QTest::newRow("non-ASCII") << QString::fromUtf8("/jour/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe5\xbf\x97.log")
                               << QString::fromUtf8("\xe6\x97\xa5\xe5\xbf\x97.log");
    QTest::newRow("empty") << "" << "";
}

void FileNameTest::extractsTheTextAfterTheLastSlash()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(ExtractFileName(path), name);
}

QTEST_APPLESS_MAIN(FileNameTest)
#include "tst_file_name.moc"
