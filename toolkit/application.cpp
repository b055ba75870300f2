#include "application.h"

#include "drawn_sizes_icon.h"
#include "platform/form_accessible.h"
#include "platform/session_environment.h"
#include "platform/wayland_seat.h"
#include "platform/window_end.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

namespace lorvane::toolkit {

TApplication* Application = nullptr;

namespace {

// A directory can never be created under /dev/null, so a settings file there can
// be neither read nor written, nor its folder made.
constexpr auto unreachableSettingsPath = "/dev/null";

QIcon drawnIcon()
{
    QIcon icon;
    for (const int side : {16, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal margin = side / 8.0;
        const QRectF page(margin, margin / 2, side - 2 * margin, side - margin);
        painter.setPen(QPen(QColor(0x2b, 0x4c, 0x6f), side / 16.0));
        painter.setBrush(QColor(0xf4, 0xf6, 0xf8));
        painter.drawRoundedRect(page, side / 16.0, side / 16.0);
        for (int line = 1; line <= 4; ++line) {
            const qreal y = page.top() + page.height() * line / 5.0;
            painter.drawLine(QPointF(page.left() + margin, y), QPointF(page.right() - margin, y));
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void TApplication::KeepSettingsOffDisk()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QString::fromLatin1(unreachableSettingsPath));
        QSettings::setPath(format, QSettings::SystemScope, QString::fromLatin1(unreachableSettingsPath));
    }
}

QIcon TApplication::LoadIcon(const QString& resourcePath, const QStringList& drawnPaths)
{
    std::vector<QPixmap> drawn;
    for (const QString& path : drawnPaths)
        if (const QPixmap pixmap(path); !pixmap.isNull())
            drawn.push_back(pixmap);
    QIcon scalable(resourcePath);
    if (scalable.pixmap(QSize(32, 32)).isNull())
        scalable = QIcon();
    if (!drawn.empty())
        return DrawnSizesIcon(scalable, drawn);
    return scalable.isNull() ? drawnIcon() : scalable;
}

TApplication::TApplication(int& argc, char** argv)
{
    Q_ASSERT(Application == nullptr && QCoreApplication::instance() == nullptr);
    KeepSettingsOffDisk();
    // The dialogs are Qt's own on every desktop. A desktop's dialog (GTK's, under GNOME)
    // would be built, with the bookmarks and recent files it keeps, as soon as a file
    // dialog is made, before its own options are read.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    {
        const QuietSessionStart quiet;
        KeepInputMethodsOffSeatlessWayland(argc, argv);
        ownApplication_ = std::make_unique<QApplication>(argc, argv);
    }
    InstallFormAccessibility();
    Application = this;
}

TApplication::TApplication()
{
    Q_ASSERT(Application == nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
    KeepSettingsOffDisk();
    InstallFormAccessibility();
    Application = this;
}

TApplication::~TApplication()
{
    destroyForms();
    Q_ASSERT(Application == this);
    Application = nullptr;
}

void TApplication::Initialize()
{
    // The pictures the build draws for the icon theme, each size on its own pixel grid.
    const QDir pictures(QStringLiteral(":/lorvane/icons"));
    QStringList drawn;
    for (const QString& name : pictures.entryList({QStringLiteral("*.png")}, QDir::Files))
        drawn.append(pictures.filePath(name));
    QApplication::setWindowIcon(LoadIcon(QStringLiteral(":/lorvane/lorvane.svg"), drawn));
}

void TApplication::adopt(std::unique_ptr<TForm> form)
{
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
        mainForm_->SetClosedHandler([this] { Terminate(); });
    }
    forms_.push_back(std::move(form));
}

void TApplication::Run()
{
    if (mainForm_ != nullptr && !terminated_) {
        mainForm_->DoShow();
        if (!terminated_) {
            mainForm_->PlaceOnScreen();
            mainForm_->show();
        }
    }
    if (!terminated_) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }
    HideWindowsBeforeTheirEnd();
    destroyForms();
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (loop_ != nullptr)
        loop_->quit();
    for (QEventLoop* nested : nestedLoops_)
        nested->quit();
    // A popup (the text area's context menu) runs an event loop of its own inside ours,
    // which would hold the end until it closes. Popups close innermost first; the bound
    // only guards against one that will not close.
    for (int open = 0; open < 16; ++open) {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || !popup->close())
            break;
    }
}

void RunNestedLoop(QEventLoop& loop)
{
    TApplication* application = Application;
    if (application == nullptr) {
        loop.exec();
        return;
    }
    if (application->terminated_)
        return;
    application->nestedLoops_.push_back(&loop);
    struct Leave {
        std::vector<QEventLoop*>& loops;
        ~Leave() { loops.pop_back(); }
    } leave{application->nestedLoops_};
    loop.exec();
}

void TApplication::destroyForms()
{
    mainForm_ = nullptr;
    while (!forms_.empty())
        forms_.pop_back();
}

} // namespace lorvane::toolkit
