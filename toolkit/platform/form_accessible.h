#pragma once

namespace lorvane::toolkit {

// Makes QAccessible tell every TForm as a window, titled with its caption: a plain
// top-level widget is otherwise told as a nameless kind of filler.
void InstallFormAccessibility();

} // namespace lorvane::toolkit
