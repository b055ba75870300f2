#pragma once

#include "notify_event.h"

#include <QFlags>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace lorvane::toolkit {

enum TPosition { poDesigned, poScreenCenter };
enum TColor { clBtnFace, clWindow, clWindowText };
enum TAlign { alNone, alClient };
enum TBorderStyle { bsSizeable };
enum TWindowState { wsNormal, wsMaximized };
enum TFontCharset { fcDefault };

enum TBorderIcon : unsigned {
    biSystemMenu = 1u << 0,
    biMinimize = 1u << 1,
    biMaximize = 1u << 2,
};
Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)

enum TFontStyle : unsigned {
    fsBold = 1u << 0,
    fsItalic = 1u << 1,
    fsUnderline = 1u << 2,
    fsStrikeOut = 1u << 3,
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)

struct FontSettings {
    std::string_view name;
    int height = 0;  // negative: character height in pixels at pixelsPerInch
    TColor color = clWindowText;
    TFontCharset charset = fcDefault;
    TFontStyles style;
};

struct FormSettings {
    std::string_view caption;
    int left = 0;  // used by poDesigned only
    int top = 0;
    int width = 0;  // outer size, frame included, as stored
    int height = 0;
    int clientWidth = 0;  // what the form applies: the frame is the window system's
    int clientHeight = 0;
    int pixelsPerInch = 96;
    TPosition position = poDesigned;
    TColor color = clBtnFace;
    FontSettings font;
    TBorderStyle borderStyle = bsSizeable;
    TBorderIcons borderIcons;
    TWindowState windowState = wsNormal;
};

// The system colour a stored colour names.
QColor SystemColor(TColor color);

// The font a stored font maps to. Windows face names map to the system's family of
// the same kind at the same point size.
QFont MapFont(const FontSettings& font, int pixelsPerInch);

// A top-level window.
class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget* Owner = nullptr);
    ~TForm() override;

    void Apply(const FormSettings& settings);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& Value) { setWindowTitle(Value); }
    TPosition Position() const { return position_; }

    // Raised by DoShow(), before the window is placed and made visible.
    TNotifyEvent OnShow;

    void DoShow();
    // Places the window as its Position says, where the window system lets a client
    // place its windows (not on Wayland); called once, before it is first shown.
    void PlaceOnScreen();

    // The control takes the room its alignment gives it, now and at every resize.
    void AlignControl(QWidget* control, TAlign align);

    // Called once the window has been closed (by its close button, the system menu
    // or Alt+F4).
    void SetClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void alignControls();

    TPosition position_ = poDesigned;
    QPoint designedPosition_;
    std::vector<QPointer<QWidget>> clientControls_;
    std::function<void()> closed_;
};

} // namespace lorvane::toolkit

Q_DECLARE_OPERATORS_FOR_FLAGS(lorvane::toolkit::TBorderIcons)
Q_DECLARE_OPERATORS_FOR_FLAGS(lorvane::toolkit::TFontStyles)
