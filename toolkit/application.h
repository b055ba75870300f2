#pragma once

#include "form.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QApplication;
class QEventLoop;

namespace lorvane::toolkit {

// The application object: creates the forms, runs the event loop, ends it.
class TApplication {
public:
    // Creates the QApplication from the program's arguments (Qt's own are taken,
    // the rest ignored).
    TApplication(int& argc, char** argv);
    // Over a QApplication that already exists, as in tests.
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();

    // Builds a form from its stored description, found as LoadFormDescription(T&)
    // beside T. The first form created becomes the main form. Not shown.
    template <class T>
    void CreateForm(T*& Reference);

    // Raises the main form's OnShow, then, unless termination was requested
    // meanwhile, places and shows it and dispatches events until termination is
    // requested or the main form is closed. Destroys the forms before returning.
    void Run();

    // Requests the end of Run() and returns at once; also works before Run(). Ends the
    // loops run by RunNestedLoop() too.
    void Terminate();
    bool Terminated() const { return terminated_; }

    TForm* MainForm() const { return mainForm_; }

    // Points Qt's settings at a place that can never be created, so that nothing
    // (the file dialog's history, above all) is read from or written to disk. Must
    // run before any QSettings exists; the constructors call it.
    static void KeepSettingsOffDisk();

    // The icon at resourcePath, or a drawn one when that cannot be loaded; the pictures
    // at drawnPaths (square, one a size) stand for it at their own sizes.
    static QIcon LoadIcon(const QString& resourcePath, const QStringList& drawnPaths = {});

private:
    friend void RunNestedLoop(QEventLoop& loop);
    void adopt(std::unique_ptr<TForm> form);
    void destroyForms();

    std::unique_ptr<QApplication> ownApplication_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    QEventLoop* loop_ = nullptr;
    std::vector<QEventLoop*> nestedLoops_;
    bool terminated_ = false;
};

// Runs `loop` (events of every kind) until it is quit or termination is requested;
// returns at once when termination was requested already.
void RunNestedLoop(QEventLoop& loop);

// The one application object, for the program's handlers.
extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& Reference)
{
    auto form = std::make_unique<T>();
    LoadFormDescription(*form);
    Reference = form.get();
    adopt(std::move(form));
}

} // namespace lorvane::toolkit
