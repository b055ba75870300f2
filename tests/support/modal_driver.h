#pragma once

// Driving the modal dialogs a test opens: a modal dialog exists only inside its own
// event loop, so the driver finds it by polling and acts on it there. And noting
// whether a window was ever shown meanwhile.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <functional>

namespace lorvane::testing {

// Notes whether the widget it filters was ever shown.
class ShowSpy : public QObject {
public:
    bool shown = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown = true;
        return false;
    }
};

// Runs action on the first modal widget that appears after its construction. When the
// action fails the test, it rejects the dialog left open, so that the failure is
// reported instead of the dialog's loop waiting for ever.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> action, int timeoutMs = 20000)
        : action_(std::move(action)), deadline_(timeoutMs), seen_(QApplication::activeModalWidget())
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool ran() const { return ran_; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || seen_ == modal) {
            if (deadline_.hasExpired())
                timer_.stop();
            return;
        }
        seen_ = modal;
        timer_.stop();
        ran_ = true;
        action_(modal);
        if (QTest::currentTestFailed() && !seen_.isNull() && seen_->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(seen_.data()))
                dialog->reject();
            else
                seen_->close();
        }
    }

    std::function<void(QWidget*)> action_;
    QDeadlineTimer deadline_;
    QTimer timer_;
    QPointer<QWidget> seen_;
    bool ran_ = false;
};

// Types a path into Qt's file dialog the way that works reliably: the name edit
// focused, its text set, the dialog accepted through its own validation.
inline void typeIntoFileDialog(QWidget* dialog, const QString& text)
{
    auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
    QVERIFY(fileDialog != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(fileDialog));
    auto* edit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit != nullptr);
    edit->setFocus();
    edit->setText(text);
}

inline void chooseInFileDialog(QWidget* dialog, const QString& path)
{
    typeIntoFileDialog(dialog, path);
    static_cast<QDialog*>(dialog)->accept();
}

// The file types the dialog offers, as its list shows them.
inline QStringList fileTypeLabels(QWidget* dialog)
{
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList items;
    if (combo != nullptr) {
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
    }
    return items;
}

// The names the dialog lists in its current folder, once its model has loaded them.
inline QSet<QString> listedFiles(QFileDialog* dialog)
{
    auto* model = dialog->findChild<QFileSystemModel*>();
    QSet<QString> names;
    if (model == nullptr)
        return names;
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    for (int row = 0; row < model->rowCount(folder); ++row) {
        const QModelIndex entry = model->index(row, 0, folder);
        if (!model->isDir(entry))
            names.insert(model->fileName(entry));
    }
    return names;
}

} // namespace lorvane::testing
