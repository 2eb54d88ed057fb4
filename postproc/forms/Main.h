#pragma once
// The post-processor's main window: six tabs over the flight model, the
// File, Plot and ReCalc commands, preferences and their settings file.
// Its definitions sit in one unit per tab (MainStationTab.cpp, ...), one for
// the import, one for the menus and one for the preferences.

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ClimatologyTable.h"
#include "FileChoosers.h"
#include "K4.h"
#include "Preferences.h"
#include "ProcessUi.h"

class QAction;
class QPushButton;
class QCheckBox;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace oz {

struct ExportFormat;
class TmyButton;
class TsfcPlotFrm;
class TfltPlotFrm;
class TwindPlotFrm;
class TWoudcDlg;

// Questions and errors of a computation as message boxes.
class WindowProcessUi final : public ProcessUi {
public:
    bool askYesNo(const std::string& text, const std::string& caption) override;
    void showError(const std::string& text) override;
    // A measured surface value replaced the file's since the flight was imported.
    bool surfaceReplaced = false;
};

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    // The window's size at start and its minimum.
    static constexpr QSize kMinimumSize{600, 300};

    explicit TMainFrm(const std::string& settingsPath, bool splash = true, QWidget* parent = nullptr);
    ~TMainFrm() override;

    [[nodiscard]] K4& model() { return m_k4; }
    [[nodiscard]] TsfcPlotFrm& sfcPlot() { return *m_sfcPlot; }
    [[nodiscard]] TfltPlotFrm& fltPlot() { return *m_fltPlot; }
    [[nodiscard]] TwindPlotFrm& windPlot() { return *m_windPlot; }
    void setFileChoosers(FileChoosers c) { m_choosers = std::move(c); }
    // Where the window logs what it wrote (one line each); standard error unless set.
    void setLog(std::function<void(const QString&)> log) { m_log = std::move(log); }
    [[nodiscard]] const std::string& rawPath() const { return m_rawPath; }

    // Commands.
    void mImportClick();
    void mExportO3Click();
    void mExportWindsClick();
    void mExportAllClick();
    // The command of any row of the export registry.
    void exportClick(const ExportFormat& format);
    // The File menu's command of an export format, by its batch name.
    [[nodiscard]] QAction* exportAction(std::string_view name) const;
    void mSavePrefsClick();
    // The WOUDC station values; closed, its choices are the window's.
    [[nodiscard]] std::unique_ptr<TWoudcDlg> woudcStationDialog();
    void mWoudcStationClick();
    void mExitClick();
    void mSurfaceClick();
    void mFlightClick();
    void mWindsClick();
    void mReCalcClick();

    // Fields that commit their number when they lose the focus.
    void edStnAltExit();
    void edEndFltPrExit();
    void edEndFltAltExit();
    void edLPFilterExit();
    void edlDetValExit();
    void edO3CellBkgExit();
    void edO3PumpFlowExit();
    [[nodiscard]] std::string gaw268InputsText(int slot) const;
    void edResO3TableFileExit();
    void edSfcStdExit(int column);

    // Steppers.
    void btnO3PrevClick();
    void btnO3NextClick();
    void btnTotalO3PrevClick();
    void btnTotalO3NextClick();
    void btnO3EffLoadClick();
    void btnO3EffSaveClick();
    void btnO3BkgLoadClick();
    void btnO3BkgSaveClick();
    void btnBrowseClick();
    // Writes the modern processing's inputs of the shown ozonesonde into the flight's .meta.
    void btnO3InputsSaveClick();
    // The editor's field of a key of the sonde's section, or null.
    [[nodiscard]] QWidget* sondeInputField(std::string_view key) const;

    QTabWidget* pageControl;
    QAction *mImport, *mExportO3, *mExportWinds, *mExportAll, *mSavePrefs, *mExit;
    QAction* mWoudcStation;
    QAction *mSurface, *mFlight, *mWinds, *mReCalc;
    // Station
    QLineEdit *edStation, *edStnLat, *edStnLong, *edStnAlt;
    // Radiosonde
    QLineEdit *edRSId, *edRSProbeId;
    QCheckBox *cbxRSPrInst, *cbxRSGPSInst;
    // Ozonesonde(s)
    QLineEdit* iEditO3Numb;
    TmyButton *btnO3Prev, *btnO3Next;
    QLineEdit *edO3sn, *edO3CellBkg, *edO3PumpFlow, *edO3EffFile, *edO3BkgFile;
    QLabel* lblO3Gaw268 = nullptr; // the sidecar's inputs of the modern processing, or the missing one
    QPushButton *btnO3EffLoad, *btnO3EffSave, *btnO3BkgLoad, *btnO3BkgSave;
    QGroupBox* grpO3Inputs = nullptr; // the modern processing's inputs of the shown sonde
    QPushButton* btnO3InputsSave = nullptr;
    // Preferences
    QRadioButton *rbLaunchDetPTU, *rbLaunchDetGPS;
    QLineEdit* edlDetVal;
    QCheckBox *cbxEndFltPr, *cbxEndFltAlt, *cbxShowAll;
    QComboBox* cbProcessing = nullptr;      // one row per processing mode, in their order
    QLineEdit* edClimatologyFile = nullptr; // the station climatology each flight is compared with
    QPushButton* btnClimatologyFile = nullptr;
    QLineEdit *edEndFltPr, *edEndFltAlt, *edLPFilter;
    // Surface Data
    QLineEdit *edSfcStdP, *edSfcStdT, *edSfcStdU, *edSfcRSP, *edSfcRST, *edSfcRSU, *edSfcDifP, *edSfcDifT, *edSfcDifU;
    QRadioButton *rbSfcUseStd, *rbSfcUseRS;
    QCheckBox* cbxApplySfcCorr;
    // Total Ozone
    QLineEdit* iEditTotalO3Numb;
    TmyButton *btnTotalO3Prev, *btnTotalO3Next;
    QLineEdit *edTotalO3sn, *edTotalO3Measured, *edTotalO3Residual, *edTotalO3, *edResO3TableFile;
    QRadioButton *rbCMR, *rbTable;
    QPushButton* btnBrowse;
    QLineEdit *edRefTotalO3, *edRefInstrument, *edNormFactor;
    QCheckBox* cbxRescale; // the archive profile times the normalisation factor
    QLineEdit *edTotalO3Gaw268 = nullptr, *edTotalO3Difference = nullptr;
    // Shown while the totals are of another processing mode than the one chosen.
    QLabel* lblTotalStale = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildStation(QWidget* page);
    void buildRadiosonde(QWidget* page);
    void buildOzonesonde(QWidget* page);
    void buildPreferences(QWidget* page);
    void buildSurface(QWidget* page);
    void buildTotal(QWidget* page);
    void applySettings();
    // The Preferences' climatology file read again (the flight plot's box
    // disabled with the reason when it cannot be), and its band drawn.
    void loadClimatologyFile();
    void showClimatology();
    void recalcRule();
    void loadTable(CorrectionTable& table, QLineEdit* fileBox, const char* caption, const char* filter,
                   const char* openMessage, const char* convertMessage);
    void saveTable(const CorrectionTable& table, const QLineEdit* fileBox, const char* filter, const char* extension);
    void pressureBoxClicked(bool checked);
    void gpsBoxClicked(bool checked);
    void endBoxClicked(bool pressure, bool checked);
    void residualMethod(bool byTable);
    void applySfcCorrClicked(bool checked);
    void showSurfaceRow(int column);
    void showSurfaceFields();
    void showOzonesonde(int n);
    [[nodiscard]] QWidget* buildSondeInputs();
    void showSondeInputs(int slot);
    void showTotal(int n);
    void showTotalsStale();
    void resetTabs();
    void showConfiguration();
    [[nodiscard]] bool runProcess();
    void commitAll();
    void commitNumber(QLineEdit* field, double& value, const char* format);
    [[nodiscard]] bool prefValid(QLineEdit* field) const;
    void setExportCommands(bool loaded);
    // gaw268: the flight's inputs loaded (false: the problem was shown, classic stays).
    [[nodiscard]] bool loadGaw268ForFlight();
    // Exports: may path be written (false: refused or not to be replaced,
    // the user was told or asked), and what was written, on the status line and in the log.
    [[nodiscard]] std::string protectedFileRole(const std::string& path) const;
    [[nodiscard]] bool mayWriteFile(const std::string& path);
    void reportWritten(const ExportFormat& format, const std::vector<std::string>& files);
    // The station values an archive file lacks, named all at once; empty when complete.
    [[nodiscard]] std::string woudcStationProblem() const;
    // The message, and the offer to open the WOUDC Station dialog.
    void offerWoudcStation(const std::string& message);

    std::string m_settingsPath;
    std::string m_rawPath;
    std::string m_configPath;
    K4 m_k4;
    WindowProcessUi m_ui;
    FileChoosers m_choosers;
    std::unique_ptr<TsfcPlotFrm> m_sfcPlot;
    std::unique_ptr<TfltPlotFrm> m_fltPlot;
    std::unique_ptr<TwindPlotFrm> m_windPlot;
    std::vector<std::pair<const ExportFormat*, QAction*>> m_exportActions; // in menu order
    ProcessingMode m_totalsMode = ProcessingMode::Classic;                 // of the last computation
    bool m_filling = false; // controls set from the model: no recalculation rule
    WoudcPreferences m_woudcPrefs;
    std::optional<Climatology> m_climatology; // the flight plot's, from the Preferences' file
    std::string m_climatologyFile;            // as typed, to read it again only when it changes
    std::function<void(const QString&)> m_log;
    std::vector<std::pair<std::string, QWidget*>> m_inputFields; // key, QLineEdit or QComboBox
};

} // namespace oz
