#pragma once
// File dialogs behind a seam, so window tests answer them without a desktop.

#include <QString>

#include <functional>

class QWidget;

namespace oz {

struct FileChoosers {
    // (parent, title, filter, initial name) -> the chosen path, or "" when cancelled.
    using Chooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    Chooser open;         // the file must exist
    Chooser save;         // asks before replacing a file
    Chooser saveNoPrompt; // replaces without asking (a base name for several files)
    static FileChoosers platform();
};

} // namespace oz
