#include "form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace lorvane::toolkit {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isSansFamily(const QString& family)
{
    if (family.isEmpty() || QFontDatabase::isFixedPitch(family))
        return false;
    return family.contains(QLatin1String("Sans"), Qt::CaseInsensitive)
        || !family.contains(QLatin1String("Serif"), Qt::CaseInsensitive);
}

} // namespace

QColor SystemColor(TColor color)
{
    const QPalette palette = QApplication::palette();
    switch (color) {
    case clBtnFace: return palette.color(QPalette::Active, QPalette::Button);
    case clWindow: return palette.color(QPalette::Active, QPalette::Base);
    case clWindowText: return palette.color(QPalette::Active, QPalette::WindowText);
    }
    Q_UNREACHABLE();
}

QFont MapFont(const FontSettings& font, int pixelsPerInch)
{
    Q_ASSERT(pixelsPerInch > 0);
    const QString name = fromUtf8(font.name);
    QFont mapped;
    if (name == QLatin1String("MS Sans Serif")) {
        const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        mapped.setFamily(isSansFamily(system) ? system : QStringLiteral("Sans Serif"));
        mapped.setStyleHint(QFont::SansSerif);
    } else {
        mapped.setFamily(name);
    }
    // A negative height is the character height in pixels; a positive one includes
    // the internal leading, which only the font knows: both are taken as the size.
    const double pixels = std::abs(font.height);
    if (pixels > 0)
        mapped.setPointSize(std::max(1, static_cast<int>(std::lround(pixels * 72.0 / pixelsPerInch))));
    mapped.setBold(font.style.testFlag(fsBold));
    mapped.setItalic(font.style.testFlag(fsItalic));
    mapped.setUnderline(font.style.testFlag(fsUnderline));
    mapped.setStrikeOut(font.style.testFlag(fsStrikeOut));
    return mapped;
}

TForm::TForm(QWidget* Owner)
    : QWidget(Owner, Qt::Window)
{
}

TForm::~TForm() = default;

void TForm::Apply(const FormSettings& settings)
{
    Q_ASSERT(settings.borderStyle == bsSizeable);
    Q_ASSERT(settings.borderIcons == (biSystemMenu | biMinimize | biMaximize));

    SetCaption(fromUtf8(settings.caption));
    position_ = settings.position;
    designedPosition_ = QPoint(settings.left, settings.top);
    resize(settings.clientWidth, settings.clientHeight);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SystemColor(settings.color));
    palette.setColor(QPalette::WindowText, SystemColor(settings.font.color));
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(MapFont(settings.font, settings.pixelsPerInch));

    setWindowState(settings.windowState == wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TForm::DoShow()
{
    if (OnShow)
        OnShow(this);
}

void TForm::PlaceOnScreen()
{
    // A Wayland compositor places windows itself, and a client has no say.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    switch (position_) {
    case poDesigned:
        move(designedPosition_);
        break;
    case poScreenCenter: {
        const QScreen* where = screen();
        if (where == nullptr)
            break;
        // The native window, made now, tells the frame where the window system
        // knows it before mapping; otherwise the frame added later keeps the window
        // centred to within its width.
        create();
        const QSize outer = frameGeometry().size();
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, outer, where->geometry()).topLeft());
        break;
    }
    }
}

void TForm::AlignControl(QWidget* control, TAlign align)
{
    Q_ASSERT(control != nullptr && control->parentWidget() == this);
    std::erase_if(clientControls_, [control](const QPointer<QWidget>& c) { return c.isNull() || c == control; });
    if (align == alClient)
        clientControls_.emplace_back(control);
    alignControls();
}

void TForm::alignControls()
{
    for (const QPointer<QWidget>& control : clientControls_) {
        if (control)
            control->setGeometry(rect());
    }
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    alignControls();
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Accepted, the close would destroy the window at once; hidden, it is destroyed at
    // the end, a moment later (see platform/window_end.h).
    event->ignore();
    hide();
    if (closed_)
        closed_();
}

} // namespace lorvane::toolkit
