// The Total Ozone tab: each sonde's column, the residual above the flight,
// the gaw268 total and the comparison with a reference instrument.
#include "Main.h"

#include "Export.h"
#include "FormHelpers.h"
#include "MainShared.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>

namespace oz {

using namespace mainform;

void TMainFrm::buildTotal(QWidget* page)
{
    auto* f = new QFormLayout(page);
    iEditTotalO3Numb = hintedEdit(QString(), true);
    iEditTotalO3Numb->setText("1");
    iEditTotalO3Numb->setFixedWidth(30);
    btnTotalO3Prev = new TmyButton("<");
    btnTotalO3Next = new TmyButton(">");
    btnTotalO3Prev->setEnabled(false);
    auto* stepper = stepperRow(btnTotalO3Prev, iEditTotalO3Numb, btnTotalO3Next);
    edTotalO3sn = hintedEdit("Ozonesonde serial number", true);
    edTotalO3Measured = hintedEdit("Total measured ozone", true);
    edTotalO3Residual = hintedEdit("Residual ozone from where the flight ended to the top of the atmosphere", true);
    edTotalO3 = hintedEdit("Total column of ozone", true);
    for (QLineEdit* e : {iEditTotalO3Numb, edTotalO3sn, edTotalO3Measured, edTotalO3Residual, edTotalO3})
        showOnly(e);
    rbCMR = new QRadioButton("Constant Mixing Ratio");
    rbTable = new QRadioButton("Table Look-up");
    // The two sit in different rows (parents), so only a group keeps one checked.
    auto* residual = new QButtonGroup(this);
    residual->addButton(rbCMR);
    residual->addButton(rbTable);
    edResO3TableFile = hintedEdit("File containing data for calculating residual ozone");
    btnBrowse = new QPushButton("..");
    btnBrowse->setToolTip("Browse for table look-up file");
    btnBrowse->setFixedWidth(24);
    auto* tableRow = new QWidget;
    auto* tl = new QHBoxLayout(tableRow);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(rbTable);
    tl->addWidget(edResO3TableFile, 1);
    tl->addWidget(btnBrowse);
    f->addRow("Ozonesonde Number", stepper);
    f->addRow("  Serial Number", edTotalO3sn);
    f->addRow("Measured Ozone  ", withUnit(edTotalO3Measured, "DU"));
    f->addRow("Residual Ozone  ", withUnit(edTotalO3Residual, "DU"));
    f->addRow("Total Ozone  ", withUnit(edTotalO3, "DU"));
    edTotalO3Gaw268 = hintedEdit("Total column of the gaw268 processing and its standard uncertainty", true);
    edTotalO3Difference = hintedEdit("gaw268 total less the classic total", true);
    showOnly(edTotalO3Gaw268);
    showOnly(edTotalO3Difference);
    f->addRow("gaw268 Total  ", withUnit(edTotalO3Gaw268, "DU"));
    f->addRow("  gaw268 - Classic  ", withUnit(edTotalO3Difference, "DU"));
    // A co-located column only compared with the sonde's: the profile is not rescaled.
    edRefTotalO3 = hintedEdit("Reference total ozone from a co-located instrument (Dobson, Brewer, satellite); "
                              "empty: none");
    edRefInstrument = hintedEdit("Reference instrument, e.g. Dobson 131");
    edNormFactor = hintedEdit("Normalisation factor: reference total divided by the sonde's total", true);
    showOnly(edNormFactor);
    f->addRow("Reference Total  ", withUnit(edRefTotalO3, "DU"));
    f->addRow("  Instrument", edRefInstrument);
    cbxRescale = new QCheckBox("Rescale WOUDC profile");
    cbxRescale->setToolTip("Multiply the WOUDC file's ozone profile by the normalisation factor (written positive; "
                           "unticked it is written negative: calculated, not applied); "
                           "saved with the preferences");
    auto* factorRow = new QWidget;
    auto* fl = new QHBoxLayout(factorRow);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(edNormFactor);
    fl->addWidget(cbxRescale);
    f->addRow("Normalisation Factor  ", factorRow);
    connect(cbxRescale, &QCheckBox::toggled, this, [this](bool on) { m_woudcPrefs.rescaleToReference = on; });
    connect(edRefTotalO3, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const double du = edRefTotalO3->text().trimmed().toDouble(&ok);
        m_k4.referenceTotal = ok && du > 0.0 && du < 1000.0 ? du : 0.0;
        if (m_k4.referenceTotal <= 0.0)
            edRefTotalO3->clear();
        showTotal(iEditTotalO3Numb->text().toInt());
    });
    connect(edRefInstrument, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_k4.referenceInstrument = text.trimmed().toStdString(); });
    f->addRow(QString(), rbCMR);
    f->addRow(QString(), tableRow);
    connect(btnTotalO3Prev, &QPushButton::clicked, this, &TMainFrm::btnTotalO3PrevClick);
    connect(btnTotalO3Next, &QPushButton::clicked, this, &TMainFrm::btnTotalO3NextClick);
    connect(rbCMR, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            residualMethod(false);
    });
    connect(rbTable, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            residualMethod(true);
    });
    connect(btnBrowse, &QPushButton::clicked, this, &TMainFrm::btnBrowseClick);
    edResO3TableFile->installEventFilter(this);
}

void TMainFrm::edResO3TableFileExit()
{
    const std::string path = edResO3TableFile->text().toStdString();
    if (path != m_k4.residualTablePath) {
        m_k4.residualTablePath = path;
        recalcRule();
    }
}

void TMainFrm::residualMethod(bool byTable)
{
    m_k4.residualByTable = byTable;
    edResO3TableFile->setEnabled(byTable);
    if (byTable)
        m_k4.residualTablePath = edResO3TableFile->text().toStdString();
    recalcRule();
}

void TMainFrm::showTotal(int n)
{
    const std::size_t i = static_cast<std::size_t>(n - 1);
    const OzonesondeCal& s = m_k4.config.ozonesondes[i];
    edTotalO3sn->setText(qs(s.serial));
    if (s.serial.empty()) {
        edTotalO3Measured->clear();
        edTotalO3Residual->clear();
        edTotalO3->clear();
    } else {
        edTotalO3Measured->setText(fmt("%1.2f", m_k4.measuredOzone[i]));
        edTotalO3Residual->setText(fmt("%1.2f", m_k4.residualOzone[i]));
        edTotalO3->setText(fmt("%1.2f", m_k4.measuredOzone[i] + m_k4.residualOzone[i]));
    }
    const Gaw268Sonde& modern = m_k4.gaw268[i];
    if (!s.serial.empty() && modern.computed) {
        edTotalO3Gaw268->setText(qs(formatC("%1.2f +- %1.2f", modern.total(), modern.totalUncertainty())));
        edTotalO3Difference->setText(fmt("%1.2f", modern.total() - m_k4.measuredOzone[i] - m_k4.residualOzone[i]));
    } else {
        edTotalO3Gaw268->clear();
        edTotalO3Difference->clear();
    }
    const double factor = s.serial.empty() ? 0.0 : normalisationFactor(m_k4, i);
    if (factor > 0.0)
        edNormFactor->setText(fmt("%1.3f", factor));
    else
        edNormFactor->clear();
}

void TMainFrm::btnTotalO3PrevClick()
{
    showTotal(step(iEditTotalO3Numb, btnTotalO3Prev, btnTotalO3Next, -1));
}

void TMainFrm::btnTotalO3NextClick()
{
    showTotal(step(iEditTotalO3Numb, btnTotalO3Prev, btnTotalO3Next, +1));
}

void TMainFrm::btnBrowseClick()
{
    const QString path = m_choosers.open(this, "Residual Ozone Table",
                                         "Residual ozone table data (*.toz);;All files (*)", edResO3TableFile->text());
    if (path.isEmpty())
        return;
    edResO3TableFile->setText(path);
    m_k4.residualTablePath = path.toStdString();
    recalcRule();
}

} // namespace oz
