#pragma once

#include "open_dialog.h"

#include <memory>

namespace lorvane::testing {

// The dialog as the main form stores it: its filter, the first filter chosen, its options.
inline constexpr const char* kStoredFilter =
    "Text files (*.txt;*.log;*.bat;*.ini)|*.txt;*.log;*.bat;*.ini|All files|*.*";

inline std::unique_ptr<toolkit::TOpenDialog> storedDialog(int filterIndex = 1)
{
    using namespace toolkit;
    auto dialog = std::make_unique<TOpenDialog>(nullptr);
    dialog->Apply({.filter = kStoredFilter,
                   .filterIndex = filterIndex,
                   .options = {ofReadOnly, ofHideReadOnly, ofFileMustExist, ofEnableSizing}});
    return dialog;
}

} // namespace lorvane::testing
