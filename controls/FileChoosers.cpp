#include "FileChoosers.h"

#include <QFileDialog>
#include <QFileInfo>

namespace oz {

FileChoosers FileChoosers::platform()
{
    FileChoosers c;
    c.open = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getOpenFileName(parent, title, initial, filter);
    };
    // The caller asks before replacing a file, through the message service.
    c.save = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getSaveFileName(parent, title, initial, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
    c.saveNoPrompt = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getSaveFileName(parent, title, initial, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
    c.saveExtended = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial,
                        const QString& extension) {
        // The dialog adds the extension before it asks about replacing a file.
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(extension);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!initial.isEmpty())
            dialog.selectFile(initial);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    return c;
}

QString FileChoosers::saveWithExtension(QWidget* parent, const QString& title, const QString& filter,
                                        const QString& initial, const QString& extension) const
{
    if (saveExtended)
        return saveExtended(parent, title, filter, initial, extension);
    const QString path = save(parent, title, filter, initial);
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + '.' + extension;
}

} // namespace oz
