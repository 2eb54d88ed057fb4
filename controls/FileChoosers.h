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
    Chooser save;         // a file to write; the caller asks before replacing one, so a test can answer
    Chooser saveNoPrompt; // a base name for several files; asks nothing
    // As save, with an extension (no dot) for a name typed without one.
    using ExtensionChooser =
        std::function<QString(QWidget*, const QString&, const QString&, const QString&, const QString&)>;
    ExtensionChooser saveExtended;
    static FileChoosers platform();

    // saveExtended when there is one; otherwise save, the extension added
    // to a name chosen without one.
    [[nodiscard]] QString saveWithExtension(QWidget* parent, const QString& title, const QString& filter,
                                            const QString& initial, const QString& extension) const;
};

} // namespace oz
