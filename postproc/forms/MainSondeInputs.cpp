// The Ozonesonde(s) tab's editor of the modern processing's inputs: the keys
// of each sonde's [ozonesondeN] section of the flight's .meta file, checked
// before anything is written, and the file written whole.
#include "Main.h"

#include "FlightMetadata.h"
#include "MainShared.h"
#include "MessageService.h"
#include "ProfileFile.h"
#include "SondeMetadata.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStringList>

#include <array>

namespace oz {

using namespace mainform;

namespace {

constexpr std::size_t kValueSize = 256;

std::string fieldText(QWidget* field)
{
    if (auto* box = qobject_cast<QComboBox*>(field))
        return box->currentText().trimmed().toStdString();
    return qobject_cast<QLineEdit*>(field)->text().trimmed().toStdString();
}

} // namespace

QWidget* TMainFrm::buildSondeInputs()
{
    grpO3Inputs = new QGroupBox("Inputs of the modern processing (the flight's .meta file)");
    auto* g = new QGridLayout(grpO3Inputs);
    int i = 0;
    // The keys and their rules are the metadata reader's own, so a new key
    // appears here by itself.
    for (const SondeMetadataKey& k : sondeMetadataKeys()) {
        QWidget* field = nullptr;
        if (!k.choices.empty()) {
            auto* box = new QComboBox;
            box->addItem(QString()); // not given here
            for (const char* c : k.choices)
                box->addItem(c);
            field = box;
        } else {
            field = new QLineEdit;
        }
        field->setObjectName(QString("meta_") + k.key);
        field->setToolTip(QString(k.meaning) + (k.unit && k.unit[0] ? QString(" (%1)").arg(k.unit) : QString()));
        const int row = i / 2;
        const int col = (i % 2) * 2;
        g->addWidget(new QLabel(k.key), row, col);
        g->addWidget(field, row, col + 1);
        m_inputFields.emplace_back(k.key, field);
        ++i;
    }
    btnO3InputsSave = new QPushButton("Save to .meta");
    btnO3InputsSave->setToolTip("Write these inputs of the ozonesonde into the flight's .meta file");
    g->addWidget(btnO3InputsSave, (i + 1) / 2, 3, Qt::AlignRight);
    connect(btnO3InputsSave, &QPushButton::clicked, this, &TMainFrm::btnO3InputsSaveClick);
    grpO3Inputs->setEnabled(false);
    return grpO3Inputs;
}

QWidget* TMainFrm::sondeInputField(std::string_view key) const
{
    for (const auto& [name, field] : m_inputFields) {
        if (key == name)
            return field;
    }
    return nullptr;
}

// The sidecar's own values of slot; what the settings give shows greyed.
void TMainFrm::showSondeInputs(int slot)
{
    const bool loaded =
        !m_configPath.empty() && !m_k4.config.ozonesondes[static_cast<std::size_t>(slot)].serial.empty();
    grpO3Inputs->setEnabled(loaded);
    const ProfileReader sidecar(loaded ? metadataSidecarPath(m_configPath) : std::string());
    const ProfileReader settings(m_settingsPath);
    const std::string section = sondeMetadataSection(slot);
    for (const auto& [key, field] : m_inputFields) {
        const QString own = loaded ? qs(sidecar.readString(section, key, "", kValueSize)) : QString();
        const QString fallback = qs(settings.readString(section, key, "", kValueSize));
        if (auto* box = qobject_cast<QComboBox*>(field)) {
            const int at = box->findText(own, Qt::MatchFixedString);
            box->setCurrentIndex(std::max(at, 0));
        } else {
            auto* edit = qobject_cast<QLineEdit*>(field);
            edit->setText(own);
            edit->setPlaceholderText(fallback);
        }
    }
}

void TMainFrm::btnO3InputsSaveClick()
{
    const int slot = iEditO3Numb->text().toInt() - 1;
    if (m_configPath.empty() || slot < 0 || slot > 3)
        return;
    // Every field is checked before anything is written.
    QStringList problems;
    QWidget* first = nullptr;
    std::vector<std::pair<const char*, std::string>> values;
    for (const SondeMetadataKey& k : sondeMetadataKeys()) {
        QWidget* field = sondeInputField(k.key);
        const std::string text = fieldText(field);
        if (const std::string p = text.empty() ? std::string() : checkSondeMetadataValue(k, text); !p.empty()) {
            problems << qs("'" + std::string(k.key) + "': " + p);
            if (!first)
                first = field;
        }
        values.emplace_back(k.key, text);
    }
    if (first) {
        MessageService::current().error(problems.join('\n') + "\nNothing was saved.");
        first->setFocus();
        return;
    }
    const std::string sidecar = metadataSidecarPath(m_configPath);
    ProfileEditor editor(sidecar);
    for (const auto& [key, text] : values)
        editor.writeString(sondeMetadataSection(slot), key, text);
    if (!editor.save()) {
        MessageService::current().error(qs(absolutePath(sidecar) +
                                           ": the inputs could not be written. Check the folder can be written to "
                                           "and save again."));
        return;
    }
    const QString text =
        QStringLiteral("Inputs of ozonesonde %1: wrote %2").arg(slot + 1).arg(qs(absolutePath(sidecar)));
    statusBar()->showMessage(text);
    m_log(text);
    // The modern processing takes the new inputs at the next ReCalc.
    if (m_k4.processing != ProcessingMode::Classic) {
        if (loadGaw268ForFlight())
            recalcRule();
        else
            cbProcessing->setCurrentIndex(0); // classic
    }
    showOzonesonde(slot + 1);
}

} // namespace oz
