// The stored description of Form1: every setting of the window and its components,
// and the handlers bound to their events.

#include "Unit1.h"

using namespace lorvane::toolkit;

namespace {

// The handlers are bound as member pointers, so a renamed or retyped one fails to compile here.
// Designated initializers must keep the order in which the members are declared. Timer1 starts
// disabled because its handler opens WatchedFileName, which FormShow sets before it enables the
// timer; from then on an interval of 100 ms means at most about ten polls a second. The filter
// alternates label and patterns, separated by bars, so a new file type needs both parts.
constexpr FormDescription<TForm1, TMemo, TTimer, TOpenDialog> Form1Description{
    .settings = {
        .caption = "Lorvane",
        .left = 198,
        .top = 116,
        .width = 755,
        .height = 300,
        .clientWidth = 747,
        .clientHeight = 266,
        .pixelsPerInch = 96,
        .position = poScreenCenter,
        .color = clBtnFace,
        .font = {
            .name = "MS Sans Serif",
            .height = -11,
            .color = clWindowText,
            .charset = fcDefault,
            .style = {},
        },
        .borderStyle = bsSizeable,
        .borderIcons = {biSystemMenu, biMinimize, biMaximize},
        .windowState = wsNormal,
    },
    .event = {&TForm::OnShow, &TForm1::FormShow},
    .components = {
        ComponentDescription<TForm1, TMemo>{
            .name = "Memo1",
            .field = &TForm1::Memo1,
            .settings = {
                .align = alClient,
                .readOnly = true,
                .scrollBars = ssBoth,
                .tabOrder = 0,
                .parentFont = true,
                .text = "",
            },
            .event = {},
        },
        ComponentDescription<TForm1, TTimer>{
            .name = "Timer1",
            .field = &TForm1::Timer1,
            .settings = {
                .enabled = false,
                .interval = 100,
            },
            .event = {&TTimer::OnTimer, &TForm1::Timer1Timer},
        },
        ComponentDescription<TForm1, TOpenDialog>{
            .name = "OpenDialog1",
            .field = &TForm1::OpenDialog1,
            .settings = {
                .filter = "Text files (*.txt;*.log;*.bat;*.ini)|*.txt;*.log;*.bat;*.ini|All files|*.*",
                .filterIndex = 1,
                .options = {ofReadOnly, ofHideReadOnly, ofFileMustExist, ofEnableSizing},
            },
            .event = {},
        },
    },
};

} // namespace

// The form's three component pointers start null and its handlers use them unchecked, so this must
// run before the form is shown.
void LoadFormDescription(TForm1& Form)
{
    LoadForm(Form, Form1Description);
}
