#include "WoudcDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QStringList>
#include <QVBoxLayout>

#include "MessageService.h"

namespace oz {

TWoudcDlg::TWoudcDlg(std::string settingsPath, const WoudcPreferences& prefs, QWidget* parent)
    : QDialog(parent), m_settingsPath(std::move(settingsPath)), m_prefs(prefs)
{
    setObjectName("TWoudcDlg");
    setWindowTitle("WOUDC Station");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const FlightMetadata values = readFlightMetadata(m_settingsPath, "");
    for (const MetadataKey& key : metadataKeys()) {
        auto* edit = new QLineEdit(QString::fromStdString(values.*key.field));
        edit->setObjectName(QString("ed_") + key.name);
        edit->setToolTip(key.hint);
        form->addRow(QString(key.label) + (key.required ? " *" : ""), edit);
        m_fields.emplace_back(&key, edit);
    }
    cbxDescent = new QCheckBox("Add the descent after burst");
    cbxDescent->setToolTip("Write the descent in a table of its own after the profile (DESELECTED_DATA)");
    cbxDescent->setChecked(prefs.descent);
    form->addRow(QString(), cbxDescent);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &TWoudcDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TWoudcDlg::reject);
    layout->addWidget(buttons);
}

QLineEdit* TWoudcDlg::field(std::string_view key) const
{
    for (const auto& [k, edit] : m_fields) {
        if (key == k->name)
            return edit;
    }
    return nullptr;
}

WoudcPreferences TWoudcDlg::preferences() const
{
    WoudcPreferences p = m_prefs;
    p.descent = cbxDescent->isChecked();
    return p;
}

bool TWoudcDlg::save()
{
    // Every field is checked before anything is written.
    FlightMetadata m;
    QStringList problems;
    QLineEdit* first = nullptr;
    for (const auto& [key, edit] : m_fields) {
        const std::string value = edit->text().trimmed().toStdString();
        m.*key->field = value;
        if (const std::string problem = metadataValueProblem(*key, value); !problem.empty()) {
            problems << QString::fromStdString(problem);
            if (!first)
                first = edit;
        }
    }
    if (first) {
        MessageService::current().error(problems.join('\n') + "\nNothing was saved.");
        first->setFocus();
        first->selectAll();
        return false;
    }
    if (!writeFlightMetadata(m, m_settingsPath) || !writeWoudcPreferences(preferences(), m_settingsPath)) {
        MessageService::current().error(QString::fromStdString(
            m_settingsPath + ": the station values could not be written. Check the file can be written to and save "
                             "again."));
        return false;
    }
    if (const std::string missing = missingMetadata(m); !missing.empty())
        MessageService::current().show(QString::fromStdString(missing), "WOUDC Station", MessageService::Icon::Warning,
                                       MessageService::Buttons::Ok);
    return true;
}

void TWoudcDlg::accept()
{
    if (save())
        QDialog::accept();
}

} // namespace oz
