#include "growing_view.h"
#include "say_all.h"
#include "shown_view.h"
#include "text_view.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

#include <utility>

using namespace lorvane;
using namespace lorvane::testing;

namespace {

void settle()
{
    QCoreApplication::processEvents();
}

QString wholeText(QAccessibleTextInterface* text)
{
    return text->text(0, text->characterCount());
}

// The text events a view raises while it lives, told as "caret 12", "insert 30 +4",
// "remove 0 -5", "update 0 -5 +6", "select 2 9".
class ToldEvents {
public:
    explicit ToldEvents(const textview::TextView& view) : view_(&view)
    {
        instance_ = this;
        previous_ = QAccessible::installUpdateHandler(&record);
        QAccessible::setActive(true);
    }
    ~ToldEvents()
    {
        QAccessible::installUpdateHandler(previous_);
        instance_ = nullptr;
    }
    ToldEvents(const ToldEvents&) = delete;
    ToldEvents& operator=(const ToldEvents&) = delete;

    QStringList take() { return std::exchange(told_, {}); }
    // The last text inserted.
    QString inserted() const { return inserted_; }

private:
    static void record(QAccessibleEvent* event)
    {
        if (instance_ == nullptr || event->object() != instance_->view_)
            return;
        QStringList& told = instance_->told_;
        switch (event->type()) {
        case QAccessible::TextCaretMoved:
            told << QString("caret %1").arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
            break;
        case QAccessible::TextInserted: {
            auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
            instance_->inserted_ = inserted->textInserted();
            told << QString("insert %1 +%2").arg(inserted->changePosition()).arg(inserted->textInserted().size());
            break;
        }
        case QAccessible::TextRemoved: {
            auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            told << QString("remove %1 -%2").arg(removed->changePosition()).arg(removed->textRemoved().size());
            break;
        }
        case QAccessible::TextUpdated: {
            auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            told << QString("update %1 -%2 +%3")
                        .arg(updated->changePosition())
                        .arg(updated->textRemoved().size())
                        .arg(updated->textInserted().size());
            break;
        }
        case QAccessible::TextSelectionChanged: {
            auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
            told << QString("select %1 %2").arg(selection->selectionStart()).arg(selection->selectionEnd());
            break;
        }
        default: break;
        }
    }

    static inline ToldEvents* instance_ = nullptr;
    const textview::TextView* view_;
    QAccessible::UpdateHandler previous_ = nullptr;
    QStringList told_;
    QString inserted_;
};

// Every question the text interface answers, asked once.
void askEverything(QAccessibleInterface* accessible)
{
    QAccessibleTextInterface* text = accessible->textInterface();
    const int count = text->characterCount();
    int start = 0;
    int end = 0;
    for (const int offset : {0, text->cursorPosition(), count / 2, count}) {
        for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
            text->textAtOffset(offset, type, &start, &end);
            text->textBeforeOffset(offset, type, &start, &end);
            text->textAfterOffset(offset, type, &start, &end);
        }
        text->characterRect(offset);
        text->attributes(offset, &start, &end);
    }
    text->text(0, count);
    text->selectionCount();
    text->selection(0, &start, &end);
    text->offsetAtPoint(accessible->rect().center());
    accessible->state();
    accessible->text(QAccessible::Name);
}

// Whether a bridge to a desktop's accessibility bus is to turn on: it does once it has
// asked the bus.
bool busExpected()
{
    return QGuiApplication::platformName() == "xcb" && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace

// What a screen reader is told of a view's changes. The events reach a handler only where
// the platform tells them: textview_accessible_events_x11 runs this on X, with a bus.
class TestAccessibleEvents : public QObject {
    Q_OBJECT
private slots:
    // What a reader is told of each change, and that asking tells nothing: the events come
    // once the change is taken, never from a question.
    void toldEvents_data()
    {
        QTest::addColumn<int>("lines");       // the text's lines before, "line 0", "line 1", ...
        QTest::addColumn<QString>("before");  // keys pressed before
        QTest::addColumn<QString>("keys");    // then the change: keys, or none for an append
        QTest::addColumn<int>("appended");    // lines appended
        QTest::addColumn<QStringList>("told");  // "caret @": at the caret told now
        QTest::newRow("nothing changed") << 3 << "" << "" << 0 << QStringList{};
        QTest::newRow("a key that moves nothing") << 3 << "" << "Up" << 0 << QStringList{};
        QTest::newRow("an append within reach, the caret away")
            << 3 << "" << "" << 2 << QStringList{"insert 20 +14"};
        QTest::newRow("an append past the window's reach, the caret away")
            << 400 << "" << "" << 300 << QStringList{};
        QTest::newRow("an append, the caret at the end")
            << 3 << "C+End" << "" << 2 << QStringList{"insert 20 +14"};
        QTest::newRow("an append past the reach, the caret at the end")
            << 400 << "C+End" << "" << 300 << QStringList{"caret @"};
        QTest::newRow("a caret move") << 3 << "" << "Down" << 0 << QStringList{"caret 7"};
        QTest::newRow("a word move") << 3 << "" << "C+Right" << 0 << QStringList{"caret 5"};
        QTest::newRow("a big move") << 400 << "" << "C+End" << 0 << QStringList{"caret @"};
        QTest::newRow("a selection") << 3 << "" << "S+Down" << 0 << QStringList{"select 0 7", "caret 7"};
    }
    void toldEvents()
    {
        QFETCH(int, lines);
        QFETCH(QString, before);
        QFETCH(QString, keys);
        QFETCH(int, appended);
        QFETCH(QStringList, told);
        std::vector<std::string> text;
        for (int line = 0; line < lines; ++line)
            text.push_back("line " + std::to_string(line));
        GrowingView shown(text);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown.view);
        ToldEvents events(shown.view);
        if (busExpected())
            QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        if (!QAccessible::isActive())
            QSKIP("this platform tells no accessibility events; textview_accessible_events_x11 runs this on X");
        if (!before.isEmpty())
            press(shown.view, before);
        settle();
        events.take();
        std::vector<std::string> more;
        for (int line = lines; line < lines + appended; ++line)
            more.push_back("line " + std::to_string(line));
        if (appended > 0)
            shown.grow("", more);
        if (!keys.isEmpty())
            press(shown.view, keys);
        shown.view.viewport()->repaint();
        askEverything(accessible);
        QCOMPARE(events.take(), QStringList{});
        settle();
        QAccessibleTextInterface* textOf = accessible->textInterface();
        told.replaceInStrings("@", QString::number(textOf->cursorPosition()));
        QCOMPARE(events.take(), told);
        // What was told agrees with what is read now.
        if (!told.filter("caret").isEmpty())
            QCOMPARE(told.filter("caret").last(), QString("caret %1").arg(textOf->cursorPosition()));
        if (!told.filter("insert").isEmpty())
            QVERIFY(wholeText(textOf).endsWith(events.inserted()));
        askEverything(accessible);
        settle();
        QCOMPARE(events.take(), QStringList{});
    }

    // Say all across windows is told nothing but the caret: a window moved ahead for it
    // is told as the caret's new offset, never as text a reader would speak.
    void sayAllIsToldOnlyTheCaret()
    {
        std::vector<std::string> text;
        for (int line = 0; line < 700; ++line)
            text.push_back("line " + std::to_string(line));
        GrowingView shown(text);
        QAccessibleTextInterface* textOf = QAccessible::queryAccessibleInterface(&shown.view)->textInterface();
        ToldEvents events(shown.view);
        if (busExpected())
            QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        if (!QAccessible::isActive())
            QSKIP("this platform tells no accessibility events; textview_accessible_events_x11 runs this on X");
        press(shown.view, "C+Home");
        settle();
        events.take();
        QCOMPARE(sayAll(textOf, QAccessible::SentenceBoundary).size(), 700);
        settle();
        const QStringList told = events.take();
        QVERIFY(!told.isEmpty());
        for (const QString& event : told)
            QVERIFY2(event.startsWith("caret "), qPrintable(event));
        QCOMPARE(told.last(), QString("caret %1").arg(textOf->cursorPosition()));
    }
};

QTEST_MAIN(TestAccessibleEvents)
#include "tst_accessible_events.moc"
