#pragma once
// The archive's station values (the [woudc] section of the settings file)
// and the export's descent choice, edited in one dialog.

#include <QDialog>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FlightMetadata.h"
#include "Preferences.h"

class QCheckBox;
class QLineEdit;

namespace oz {

class TWoudcDlg : public QDialog {
    Q_OBJECT
public:
    // prefs: the window's choices; the rescale box stays the window's.
    TWoudcDlg(std::string settingsPath, const WoudcPreferences& prefs, QWidget* parent = nullptr);

    // The field of a key of the section, or null.
    [[nodiscard]] QLineEdit* field(std::string_view key) const;
    [[nodiscard]] WoudcPreferences preferences() const;

    // Writes the values and the choice once every field has a form its key
    // takes (else names each wrong one, writes nothing, and returns false); a
    // value an archive file needs and lacks is named after writing. False
    // also when the settings file could not be written.
    bool save();
    // save(), then closes; stays open when the file could not be written.
    void accept() override;

    QCheckBox* cbxDescent;

private:
    std::string m_settingsPath;
    WoudcPreferences m_prefs;
    std::vector<std::pair<const MetadataKey*, QLineEdit*>> m_fields;
};

} // namespace oz
