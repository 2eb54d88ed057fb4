#include "FileChoosers.h"

#include <QFileDialog>

namespace oz {

FileChoosers FileChoosers::platform()
{
    FileChoosers c;
    c.open = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getOpenFileName(parent, title, initial, filter);
    };
    c.save = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getSaveFileName(parent, title, initial, filter);
    };
    c.saveNoPrompt = [](QWidget* parent, const QString& title, const QString& filter, const QString& initial) {
        return QFileDialog::getSaveFileName(parent, title, initial, filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
    return c;
}

} // namespace oz
