#pragma once
// The configuration dialog: station, radiosonde, the ozonesonde chain with its
// correction tables, and the acquisition settings of the next flight.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "FileChoosers.h"
#include "FlightConfig.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace oz {

class TmyButton;
class Clock;

// What the dialog works on: the flight configuration and the settings in memory.
struct CfgContext {
    FlightConfig* config = nullptr;
    std::string settingsFile;
    std::int32_t* windInterval = nullptr;
    int* port = nullptr; // the serial port's current number and rate
    int* baud = nullptr;
    const std::array<bool, 64>* portAvailable = nullptr; // probe at program start
    std::function<bool(int)> probePort;                  // probe now
    std::function<bool(const std::string& base, bool asciiLogs)> filesExist;
    // Closes the open data files and takes the new base name.
    std::function<void(const std::string& base)> setBaseName;
    // Writes the .cfg and creates the .raw (and the ASCII logs).
    std::function<void(const std::string& base, bool asciiLogs)> createFiles;
    const Clock* clock = nullptr;
};

class TcfgFrm : public QDialog {
    Q_OBJECT
public:
    explicit TcfgFrm(CfgContext context, QWidget* parent = nullptr);

    void setFileChoosers(FileChoosers choosers) { m_choosers = std::move(choosers); }
    // Turns to the "Station" page; the caller then runs exec().
    void showStationPage();

    // Filled each time the dialog is shown.
    void FormActivate();
    void btnPrevClick();
    void btnNextClick();
    void btnBkgCorrClick();
    void btnPumpEffClick();
    void btnSaveFileClick();
    void btnOKClick();
    void btnCancelClick();

    // Controls, named as the operator's documents name them.
    QTabWidget* cfgPageCtrl;
    QWidget *shtStn, *shtRS, *shtO3, *shtAcq;
    QLineEdit *stnName, *stnLat, *stnLong, *stnAlt;
    QLineEdit *rsSondeID, *rsProbeID;
    QCheckBox *rsPinst, *rsGPSinst;
    QLineEdit* osNumber;
    TmyButton *btnPrev, *btnNext;
    QLineEdit *osSN, *osBkg, *osFlow, *osBkgCorr, *osPumpEff;
    QPushButton *btnBkgCorr, *btnPumpEff;
    QComboBox *cbxPort, *cbxBaud;
    QLineEdit *acqDate, *acqFilename, *acqWindInt;
    QPushButton* btnSaveFile;
    QCheckBox* cbAcqAsciiLogs;
    QPushButton *btnOK, *btnCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    [[nodiscard]] int slotNumber() const;
    void showSlot(int n);
    [[nodiscard]] bool checkSlot();
    void message(QWidget* page, const QString& text);
    [[nodiscard]] bool checkLength(QWidget* page, const QString& text, std::size_t max, const QString& field);
    template <typename F> void guarded(F&& handler);

    CfgContext m_ctx;
    FileChoosers m_choosers;
};

} // namespace oz
