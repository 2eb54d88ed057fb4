// The Ozonesonde(s) tab: each sonde of the chain, its calibration numbers,
// its correction tables and the inputs of the gaw268 processing.
#include "Main.h"

#include "CorrectionTable.h"
#include "FlightMetadata.h"
#include "FormHelpers.h"
#include "Gaw268Profile.h"
#include "MainShared.h"
#include "MessageService.h"
#include "SondeMetadata.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace oz {

using namespace mainform;

void TMainFrm::buildOzonesonde(QWidget* page)
{
    auto* f = new QFormLayout(page);
    auto* stepper =
        buildSlotEditors({iEditO3Numb, btnO3Prev, btnO3Next, edO3sn, edO3CellBkg, edO3PumpFlow},
                         {"Ozonesonde position in the chain", "Ozonesonde serial number",
                          "Ozonesonde cell background current without ozone", "Ozonesonde pump flowrate", 30});
    edO3EffFile = hintedEdit("Ozonesonde pump efficiency correction filename");
    edO3BkgFile = hintedEdit("Ozoneosnde cell background adjust filename");
    btnO3EffLoad = new QPushButton("Load");
    btnO3EffLoad->setToolTip("Load pump efficiency data from a file");
    btnO3EffSave = new QPushButton("Save");
    btnO3EffSave->setToolTip("Save pump efficiency data to a file");
    btnO3BkgLoad = new QPushButton("Load");
    btnO3BkgLoad->setToolTip("Load cell background correction from a file");
    btnO3BkgSave = new QPushButton("Save");
    btnO3BkgSave->setToolTip("Save cell background correction to a file");
    auto tableRow = [](QLineEdit* e, QPushButton* load, QPushButton* save) {
        load->setEnabled(false);
        save->setEnabled(false);
        return withButtons(e, {load, save});
    };
    f->addRow("Ozonesonde Number", stepper);
    f->addRow("Serial Number ", edO3sn);
    f->addRow("Cell Background ", withUnit(edO3CellBkg, "uA"));
    f->addRow("Pump Flowrate ", withUnit(edO3PumpFlow, "sec / 100ml"));
    f->addRow("Pump Efficiency ", tableRow(edO3EffFile, btnO3EffLoad, btnO3EffSave));
    f->addRow("Cell Bkg Ajdust ", tableRow(edO3BkgFile, btnO3BkgLoad, btnO3BkgSave));
    lblO3Gaw268 = new QLabel;
    lblO3Gaw268->setWordWrap(true);
    lblO3Gaw268->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblO3Gaw268->setToolTip("What the gaw268 and trc processing take from the flight's .meta file (or the "
                            "settings); edit that file to change it");
    f->addRow("gaw268/trc Inputs ", lblO3Gaw268);
    f->addRow(buildSondeInputs());
    for (TmyButton* b : {btnO3Prev, btnO3Next})
        b->setToolTip("Ozonesonde position in the chain");
    btnO3Prev->setEnabled(false);
    connect(btnO3Prev, &QPushButton::clicked, this, &TMainFrm::btnO3PrevClick);
    connect(btnO3Next, &QPushButton::clicked, this, &TMainFrm::btnO3NextClick);
    connect(btnO3EffLoad, &QPushButton::clicked, this, &TMainFrm::btnO3EffLoadClick);
    connect(btnO3EffSave, &QPushButton::clicked, this, &TMainFrm::btnO3EffSaveClick);
    connect(btnO3BkgLoad, &QPushButton::clicked, this, &TMainFrm::btnO3BkgLoadClick);
    connect(btnO3BkgSave, &QPushButton::clicked, this, &TMainFrm::btnO3BkgSaveClick);
    edO3CellBkg->installEventFilter(this);
    edO3PumpFlow->installEventFilter(this);
}

void TMainFrm::edO3CellBkgExit()
{
    const int n = iEditO3Numb->text().toInt();
    if (n < 1 || n > 4)
        return;
    commitNumber(edO3CellBkg, m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)].background, "%1.2f");
}

void TMainFrm::edO3PumpFlowExit()
{
    const int n = iEditO3Numb->text().toInt();
    if (n < 1 || n > 4)
        return;
    commitNumber(edO3PumpFlow, m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)].flowTime, "%1.2f");
}

void TMainFrm::showOzonesonde(int n)
{
    const OzonesondeCal& s = m_k4.config.ozonesondes[static_cast<std::size_t>(n - 1)];
    edO3sn->setText(qs(s.serial));
    if (s.serial.empty()) {
        edO3CellBkg->clear();
        edO3PumpFlow->clear();
    } else {
        edO3CellBkg->setText(fmt("%1.2f", s.background));
        edO3PumpFlow->setText(fmt("%1.2f", s.flowTime));
    }
    lblO3Gaw268->setText(s.serial.empty() || m_configPath.empty() ? QString() : qs(gaw268InputsText(n - 1)));
    showSondeInputs(n - 1);
}

// The modern processing's inputs of slot as the files give them, read afresh
// so an edited .meta shows; a missing one named as the processing names it.
std::string TMainFrm::gaw268InputsText(int slot) const
{
    Gaw268::SondeInputs in;
    const std::string problem = readSondeMetadata(m_settingsPath, metadataSidecarPath(m_configPath), slot, in);
    if (!problem.empty())
        return problem;
    const std::string ib2 = in.ib2 >= 0.0 ? formatC("%.3f", in.ib2) : std::string("-");
    const std::string pump =
        in.flowCalPumpTemperature > -273.15 ? formatC("%.1f C", in.flowCalPumpTemperature) : std::string("not given");
    const std::string minutes = in.ib1Seconds >= 0.0 ? formatC("%.1f min", in.ib1Seconds / 60.0) : "not given";
    return formatC("I_B0 %.3f, I_B1 %.3f, I_B2 %s uA; I_B1 before launch %s; %s %s, %.1f cm3; flow calibrated at "
                   "%.1f C, %.0f %% RH, %.1f hPa, pump %s; pump thermistor %s",
                   in.ib0, in.ib1, ib2.c_str(), minutes.c_str(), Gaw268::makerName(in.maker),
                   Gaw268::solutionName(in.solution), in.solutionVolume, in.flowCalTemperature, in.flowCalHumidity,
                   in.flowCalPressure, pump.c_str(), Gaw268::locationName(in.location));
}

void TMainFrm::btnO3PrevClick()
{
    showOzonesonde(step(iEditO3Numb, btnO3Prev, btnO3Next, -1));
}

void TMainFrm::btnO3NextClick()
{
    showOzonesonde(step(iEditO3Numb, btnO3Prev, btnO3Next, +1));
}

namespace {

const char* kEffFilter = "Pump efficiency files (*.eff);;All files (*)";
const char* kBkgFilter = "Cell background correction files (*.bkg);;All files (*)";

} // namespace

// Loads a correction table chosen by the user; a table that cannot be
// opened is left as it was, one with a bad number is taken as far as it reads.
void TMainFrm::loadTable(CorrectionTable& table, QLineEdit* fileBox, const char* caption, const char* filter,
                         const char* openMessage, const char* convertMessage)
{
    const QString path = m_choosers.open(this, caption, filter, fileBox->text());
    if (path.isEmpty())
        return;
    CorrectionTable copy = table;
    switch (readCorrectionTable(copy, path.toStdString(), kTableLinePost)) {
    case TableReadResult::CannotOpen:
        MessageService::current().error(qs(formatC(openMessage, path.toStdString().c_str())));
        return;
    case TableReadResult::ConversionFailure:
        MessageService::current().error(convertMessage);
        break;
    case TableReadResult::Read:
        break;
    }
    table = copy;
    fileBox->setText(path);
    recalcRule();
}

void TMainFrm::saveTable(const CorrectionTable& table, const QLineEdit* fileBox, const char* filter,
                         const char* extension)
{
    const QString path = m_choosers.saveWithExtension(this, QString(), filter, fileBox->text(), extension);
    if (path.isEmpty() || !mayWriteFile(path.toStdString()))
        return;
    if (writeCorrectionTable(table, path.toStdString()) != TableWriteResult::Written)
        MessageService::current().error(TableMessages::kPostSave);
}

void TMainFrm::btnO3EffLoadClick()
{
    loadTable(m_k4.config.efficiencyTable, edO3EffFile, "Pump Efficiency", kEffFilter,
              TableMessages::kPostEfficiency.cannotOpen, TableMessages::kPostEfficiency.conversionFailure);
}

void TMainFrm::btnO3BkgLoadClick()
{
    loadTable(m_k4.config.backgroundTable, edO3BkgFile, "Cell Background", kBkgFilter,
              TableMessages::kPostBackground.cannotOpen, TableMessages::kPostBackground.conversionFailure);
}

void TMainFrm::btnO3EffSaveClick()
{
    saveTable(m_k4.config.efficiencyTable, edO3EffFile, kEffFilter, "eff");
}

void TMainFrm::btnO3BkgSaveClick()
{
    saveTable(m_k4.config.backgroundTable, edO3BkgFile, kBkgFilter, "bkg");
}

} // namespace oz
