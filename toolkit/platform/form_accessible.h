#pragma once
// Qt 6.4 tells a top-level QWidget that is not a QMainWindow or QDialog to screen readers
// as a client area with no name, so the desktop's tree showed no window for the program's
// main form. Shown by: a11y_screen_reader (a frame titled with the file's name). It can go
// once the Qt the program builds with tells a plain top-level widget as a titled window,
// or TForm becomes one of the widgets Qt already tells so.

namespace lorvane::toolkit {

// Makes QAccessible tell every TForm as a window, titled with its caption: a plain
// top-level widget is otherwise told as a nameless kind of filler.
void InstallFormAccessibility();

} // namespace lorvane::toolkit
