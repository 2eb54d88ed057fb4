#pragma once
// The configuration dialog: station, radiosonde, the ozonesonde chain with its
// correction tables, and the acquisition settings of the next flight.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "AcquisitionEngine.h"
#include "FileChoosers.h"
#include "FlightConfig.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace oz {

class TmyButton;
class Clock;
class PortTester;

// The program's data folder (the example tables), found from where the
// program runs, installed or in a build tree; "" when there is none.
[[nodiscard]] std::string installedDataFolder();

struct SerialSettings {
    int port = 1;
    int baud = 1200;
};

// What the dialog works with. The flight configuration and the serial
// settings are read when the dialog is filled at Start; each handler edits a copy of the
// configuration and hands it back when it ends, so a handler stopped half-way
// leaves what it had taken.
struct CfgContext {
    std::string settingsFile;
    std::function<FlightConfig()> config;
    std::function<void(const FlightConfig&)> setConfig;
    std::function<SerialSettings()> serialSettings; // the serial port's current number and rate
    std::function<void(SerialSettings)> setSerialSettings;
    std::function<void(std::int32_t)> setWindInterval;
    const std::array<bool, 64>* portAvailable = nullptr; // probe at program start
    std::function<bool(int)> probePort;                  // probe now
    std::function<bool(const std::string& base, bool asciiLogs)> filesExist;
    // Closes the open data files and takes the new base name.
    std::function<void(const std::string& base)> setBaseName;
    // Writes the .cfg and creates the .raw (and the ASCII logs).
    std::function<void(const std::string& base, bool asciiLogs)> createFiles;
    // Whether the data files can be created and the folder has room; unset:
    // the real folder is checked.
    std::function<DataFolderCheck(const std::string& base)> checkDataFolder;
    // Why a port will not open, said after the port is refused; unset: nothing more.
    std::function<std::string(int port)> portTrouble;
    const Clock* clock = nullptr;
    // The climatology file chosen at OK, when it changed (o3's settings hold it).
    std::function<void(const std::string& path)> setClimatologyPath;
    // Where the packaged example tables are, for a first start.
    std::string dataFolder = installedDataFolder();
};

class TcfgFrm : public QDialog {
    Q_OBJECT
public:
    explicit TcfgFrm(CfgContext context, QWidget* parent = nullptr);

    void setFileChoosers(FileChoosers choosers) { m_choosers = std::move(choosers); }
    // Turns to the "Station" page with the focus in its first field; the
    // caller then runs exec().
    void showStationPage();

    // Fills every field, once per Start (not on every show, so minimising
    // the dialog keeps the operator's edits).
    void FormActivate();
    void btnPrevClick();
    void btnNextClick();
    void btnBkgCorrClick();
    void btnPumpEffClick();
    void btnClimatologyClick();
    void btnSaveFileClick();
    void btnOKClick();
    void btnCancelClick();
    // Listens on the chosen device at the chosen rate for portTestMs and
    // says what arrived.
    void btnTestPortClick();
    // Lists the serial devices present again (an adapter plugged in now).
    void btnRescanPortsClick();
    // Writes a table of factor 1 where the operator chooses and names it.
    void btnBkgCreateClick();
    void btnEffCreateClick();
    // The device the port number is to name: the listed device chosen, or the
    // path typed in.
    [[nodiscard]] QString chosenDevice() const;
    [[nodiscard]] bool portTestRunning() const;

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
    // The station climatology drawn behind the ozone profile; empty: none.
    QLineEdit* osClimatology;
    QPushButton* btnClimatology;
    QComboBox *cbxPort, *cbxBaud;
    QComboBox* cbxDevice; // the devices present, or any path typed in
    QPushButton *btnRescanPorts, *btnTestPort;
    QLabel* lblPortTest;
    QLabel* lblPortSettings; // which settings file holds the port map
    // Beside a table field whose file does not exist.
    QLabel *lblBkgMissing, *lblEffMissing;
    QPushButton *btnBkgCreate, *btnEffCreate, *btnBkgBrowse, *btnEffBrowse;
    int portTestMs = 3000;
    QLineEdit *acqDate, *acqFilename, *acqWindInt;
    QPushButton* btnSaveFile;
    QCheckBox* cbAcqAsciiLogs;
    QPushButton *btnOK, *btnCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // A handler's edit of the configuration: taken when it starts, handed
    // back when it ends, also when a conversion error stops it.
    class ConfigEdit {
    public:
        explicit ConfigEdit(TcfgFrm& dialog);
        ~ConfigEdit();
        ConfigEdit(const ConfigEdit&) = delete;
        ConfigEdit& operator=(const ConfigEdit&) = delete;

    private:
        TcfgFrm& m_dialog;
    };

    // The steps of OK, each false (its message shown) when it refuses.
    [[nodiscard]] bool takeStation();
    [[nodiscard]] bool takeDate();
    [[nodiscard]] bool takeRadiosonde();
    [[nodiscard]] bool takeTable(CorrectionTable& table, QLineEdit* field,
                                 void (*writeName)(const std::string&, const std::string&), const char* openText,
                                 const char* convertText);
    [[nodiscard]] bool takeAcquisition();
    void takeClimatology();
    [[nodiscard]] bool checkDataFolder(const std::string& base);
    [[nodiscard]] bool takeFiles(const std::string& base, bool asciiLogs);
    void buildStationPage();
    void buildRadiosondePage();
    void buildOzonesondePage();
    void buildAcquisitionPage();

    void chooseFile(const FileChoosers::Chooser& chooser, const QString& filter, QLineEdit* field, QPushButton* button);
    QWidget* missingTableRow(QLabel*& label, QPushButton*& create, QPushButton*& browse);
    void showTableState(QLineEdit* field, QWidget* row);
    void createNeutralTable(QLineEdit* field, const QString& filter, const QString& extension);
    void fillDevices();
    void showDeviceOf(const QString& portText);
    void takeListedDevice(int index);
    [[nodiscard]] QString portNote(int port, const QString& device) const;
    [[nodiscard]] bool takePortDevice(int port);
    [[nodiscard]] int slotNumber() const;
    void showSlot(int n);
    [[nodiscard]] bool checkSlot();
    void message(QWidget* page, const QString& text);
    [[nodiscard]] bool checkLength(QWidget* page, const QString& text, std::size_t max, const QString& field);
    template <typename F> void guarded(F&& handler);

    CfgContext m_ctx;
    FlightConfig m_config;
    FileChoosers m_choosers;
    // Where the last flight's files went: the next base name is proposed there.
    std::string m_lastFolder;
    bool m_focusFirstField = false;
    bool m_syncingPort = false;
    PortTester* m_tester = nullptr;
    QFormLayout* m_o3Form = nullptr;
    QWidget* m_bkgMissingRow = nullptr;
    QWidget* m_effMissingRow = nullptr;
};

} // namespace oz
