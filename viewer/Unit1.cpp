#include "Unit1.h"

using namespace lorvane::toolkit;

TForm1* Form1 = nullptr;
QString WatchedFileName;
std::int64_t LastFileSize = 0;

TForm1::TForm1(QWidget* Owner)
    : TForm(Owner)
{
}

void TForm1::FormShow(TObject* /*Sender*/)
{
    if (OpenDialog1->Execute()) {
        WatchedFileName = OpenDialog1->FileName();
        SetCaption(Caption() + QStringLiteral(" - ") + ExtractFileName(WatchedFileName));
        Timer1->SetEnabled(true);
    } else {
        Application->Terminate();
    }
}

void TForm1::Timer1Timer(TObject* /*Sender*/)
{
    try {
        TFileStream Stream(WatchedFileName, fmOpenRead | fmShareDenyNone);
        const std::int64_t S1 = Stream.Size();
        if (S1 != LastFileSize) {
            Memo1->Lines->LoadFromStream(Stream);
            LineScroll(*Memo1, 0, Memo1->Lines->Count() - 1);
            // What the memo now holds, which a size taken now would overstate by
            // whatever was appended during the read; those bytes then show at the
            // next tick.
            LastFileSize = Stream.Position();
        }
    } catch (...) {
        Application->Terminate();
    }
}
