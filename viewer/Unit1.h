#pragma once

#include "toolkit.h"

#include <QString>

#include <cstdint>

// The main window: a memo showing the watched file, the timer that polls it, and
// the dialog that picks it.
class TForm1 : public lorvane::toolkit::TForm {
public:
    lorvane::toolkit::TMemo* Memo1 = nullptr;
    lorvane::toolkit::TTimer* Timer1 = nullptr;
    lorvane::toolkit::TOpenDialog* OpenDialog1 = nullptr;
    void Timer1Timer(lorvane::toolkit::TObject* Sender);
    void FormShow(lorvane::toolkit::TObject* Sender);

    explicit TForm1(QWidget* Owner = nullptr);
};

// Builds the form from its stored description (Unit1Form.cpp).
void LoadFormDescription(TForm1& Form);

extern TForm1* Form1;

// The watch state: the chosen file's full path, and the size of what Memo1 holds
// since the last reload.
extern QString WatchedFileName;
extern std::int64_t LastFileSize;
