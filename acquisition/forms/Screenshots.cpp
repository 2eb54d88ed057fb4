#include "Screenshots.h"

#include "FormHelpers.h"

#include "AcquisitionEngine.h"
#include "Cfg.h"
#include "ClimatologyOverlay.h"
#include "CorrectionTable.h"
#include "DateTime.h"
#include "FlightConfig.h"
#include "FlightViewPanel.h"
#include "Frames.h"
#include "ProfileFile.h"
#include "RawLog.h"
#include "RawLogReader.h"
#include "Replay.h"
#include "MessageService.h"
#include "Monitors.h"
#include "O3Plots.h"
#include "O3main.h"
#include "O3Climatology.h"
#include "PhaseWindows.h"
#include "SampleClimatology.h"
#include "Sondesim.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace oz {

namespace {

constexpr double kSecond = 1.0 / 86400.0;

// The flight view's part of the engine's output goes to the panel; the phase
// windows are not in these pictures.
class FlightViewForward final : public NullAcquisitionView {
public:
    explicit FlightViewForward(FlightViewPanel& panel) : m_panel(panel) {}
    void liveNumbers(const LiveNumbers& n) override { m_panel.liveNumbers(n); }
    void streamAges(const StreamAges& a) override { m_panel.streamAges(a); }
    void streamAlarm(Stream s, bool active, const std::string& text) override { m_panel.streamAlarm(s, active, text); }
    void flightEvent(const FlightEvent& e) override { m_panel.flightEvent(e); }
    void trackPoint(const TrackPoint& p) override { m_panel.trackPoint(p); }
    void landingPrediction(const LandingPrediction& p) override { m_panel.landingPrediction(p); }
    void clearFlightView() override { m_panel.clearFlightView(); }

private:
    FlightViewPanel& m_panel;
};

// The stream a frame belongs to; nullopt for one the view does not age.
std::optional<Stream> frameStream(const std::uint8_t* bytes, std::size_t count)
{
    const std::optional<FrameSample> sample = decodeFrame(bytes, count);
    if (!sample)
        return std::nullopt;
    if (std::holds_alternative<PtuSample>(*sample))
        return Stream::Ptu;
    if (std::holds_alternative<GpsSample>(*sample))
        return Stream::Gps;
    if (const auto* o = std::get_if<OzoneSample>(&*sample);
        o && o->ozonesonde >= 1 && o->ozonesonde <= kViewOzonesondes)
        return static_cast<Stream>(static_cast<int>(Stream::Ozone1) + o->ozonesonde - 1);
    return std::nullopt;
}

// A simulated flight's raw log acquired by the engine as a replay does it,
// the panel showing what the engine sends; it can be stopped at any moment
// and streams left silent for a while.
class FlightViewRun {
public:
    // The flight's files go to the working folder.
    explicit FlightViewRun(FlightViewPanel& panel)
        : m_view(panel), m_engine(m_view, m_clock, "./o3.ini"), m_buffer(kRawReadBufferSize)
    {
    }

    [[nodiscard]] bool open(const sondesim::Options& options)
    {
        const std::string sim = "sim";
        std::string error;
        if (!sondesim::writeFlight(options, sim, error)) {
            std::fprintf(stderr, "o3: cannot write the sample flight: %s\n", error.c_str());
            return false;
        }
        FlightConfig loaded = m_engine.config();
        if (!readRecordedConfig(loaded, sim + ".cfg"))
            return false;
        m_engine.setFlightConfig(loaded);
        m_raw.reset(std::fopen((sim + ".raw").c_str(), "rb"));
        if (!m_raw)
            return false;
        m_reader.emplace(m_raw.get(), RawLogDialect::Strict);
        return true;
    }

    // Every record up to the time t, and a tick for each second of the
    // records' clock; the frames of the silent streams are left out.
    [[nodiscard]] bool runUntil(double t, std::initializer_list<Stream> silent = {})
    {
        while (true) {
            if (!m_pending) {
                const RawLogStep step = m_reader->next(m_buffer, m_record);
                if (step == RawLogStep::Fault)
                    continue;
                if (step != RawLogStep::Record)
                    break;
                m_pending = true;
            }
            const double time = m_record.time;
            if (time > t)
                break;
            m_pending = false;
            if (!m_started) {
                m_started = true;
                m_clock.set(time);
                m_engine.resetFlight();
                if (m_engine.createFlightFiles("sample", false) != FlightFilesResult::Created ||
                    !m_engine.beginSurface(time))
                    return false;
                m_nextTick = time;
            }
            tickUntil(time);
            m_clock.set(time);
            const std::size_t count = m_record.bytes.size();
            if (count < 2) {
                if (m_engine.state().phase == kPhaseSurface)
                    replayFlightMark(m_engine);
                continue;
            }
            const std::optional<Stream> stream = frameStream(m_buffer.data(), count);
            if (stream && std::find(silent.begin(), silent.end(), *stream) != silent.end())
                continue;
            m_engine.onBytes(m_buffer.data(), count, time);
        }
        tickUntil(t);
        m_clock.set(t);
        return m_started;
    }

private:
    void tickUntil(double t)
    {
        // Whole milliseconds, as the records' times are.
        while (std::llround(m_nextTick * kMillisecondsPerDay) <= std::llround(t * kMillisecondsPerDay)) {
            m_clock.set(m_nextTick);
            m_engine.onTick(m_nextTick);
            m_nextTick += kSecond;
        }
    }

    FlightViewForward m_view;
    ManualClock m_clock;
    AcquisitionEngine m_engine;
    FilePtr m_raw;
    std::optional<RawLogReader> m_reader;
    std::vector<std::uint8_t> m_buffer;
    RawLogRecord m_record;
    bool m_pending = false;
    bool m_started = false;
    double m_nextTick = 0.0;
};

// During the ascent, after burst, and with the GPS and an ozonesonde silent
// on the descent; the flight's files go to the working folder.
bool renderFlightView(const QDir& out)
{
    sondesim::Options options;
    options.sondes = 2;
    options.surfaceMinutes = 2;
    options.burstHpa = 10;
    options.endHpa = 0; // down to the ground: its landing point is known
    const sondesim::Flight flight(options);
    const sondesim::Truth& truth = flight.truth();
    FlightViewPanel panel;
    panel.resize(900, 660);
    FlightViewRun run(panel);
    if (!run.open(options))
        return false;
    bool ok = true;
    auto save = [&](const char* name) {
        panel.track->replot();
        ok &= saveWindowPicture(&panel, out, name);
    };
    ok &= run.runUntil(truth.launch + 0.6 * (truth.burst - truth.launch));
    save("o3-flight-view-ascent");
    ok &= run.runUntil(truth.burst + 1320 * kSecond);
    save("o3-flight-view-burst");
    // The GPS goes quiet for 40 s, the second ozonesonde for 32 s, the first for 12 s.
    const double quiet = truth.burst + 1800 * kSecond;
    ok &= run.runUntil(quiet);
    ok &= run.runUntil(quiet + 8 * kSecond, {Stream::Gps});
    ok &= run.runUntil(quiet + 28 * kSecond, {Stream::Gps, Stream::Ozone2});
    ok &= run.runUntil(quiet + 40 * kSecond, {Stream::Gps, Stream::Ozone2, Stream::Ozone1});
    save("o3-flight-view-alarm");
    panel.hide();
    return ok;
}

// The flight runs in a temporary folder made the working one, so the Start
// event names it without a random folder and the pictures come out the same
// on every run.
bool renderFlightViewPictures(const QDir& dir)
{
    QTemporaryDir work;
    const QDir out(dir.absolutePath());
    const QString home = QDir::currentPath();
    if (!work.isValid() || !QDir::setCurrent(work.path()))
        return false;
    const bool ok = renderFlightView(out);
    return QDir::setCurrent(home) && ok;
}

} // namespace

bool renderO3Screenshots(const std::string& outDir)
{
    QDir dir(QString::fromStdString(outDir));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "o3: cannot create %s\n", outDir.c_str());
        return false;
    }
    QTemporaryDir work;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (!work.isValid() || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fputs("o3: cannot set up a pseudo-terminal for the pictures\n", stderr);
        return false;
    }
    const std::string ini = work.filePath("o3.ini").toStdString();
    const std::string base = work.filePath("sample").toStdString();
    if (!ProfileWriteString("ports", "COM1", ptsname(master), ini)) {
        std::fprintf(stderr, "o3: cannot write %s\n", ini.c_str());
        return false;
    }

    sondesim::Options options;
    options.sondes = 2;
    options.surfaceMinutes = 4;
    options.burstHpa = 10;
    options.endHpa = 400; // part of the descent, so both traces show
    sondesim::Flight flight(options);
    CorrectionTable bkg = flight.config().backgroundTable;
    CorrectionTable eff = flight.config().efficiencyTable;
    bool ok = writeCorrectionTable(bkg, base + ".bkg") == TableWriteResult::Written &&
              writeCorrectionTable(eff, base + ".eff") == TableWriteResult::Written;
    // The station climatology the operator names on the Ozonesonde page: a dozen June flights of the station.
    const std::string csv = work.filePath("station-climatology.csv").toStdString();
    std::string error;
    const std::optional<Climatology> climatology =
        sondesim::sampleClimatology(options, 12, work.path().toStdString(), error);
    if (!climatology || !saveClimatology(*climatology, csv, error)) {
        std::fprintf(stderr, "o3: no climatology for the pictures: %s\n", error.c_str());
        return false;
    }

    ScriptedMessageService messages;
    MessageService::install(&messages);
    ManualClock clock(flight.startTime());
    {
        To3mainFrm w(ini, clock, false);
        // The default workspace, whatever layout this user keeps.
        w.setLayoutFile({});
        w.resetLayout();
        w.probePorts();
        w.move(700, 80);
        ok &= saveWindowPicture(&w, dir, "o3-main");
        const FlightConfig& fc = flight.config();
        w.execDialog = [&](QDialog& d) {
            if (&d == &w.cfgFrm()) {
                TcfgFrm& c = w.cfgFrm();
                c.show();
                c.stnName->setText("Boulder");
                c.stnLat->setText(QString::number(fc.stationLat));
                c.stnLong->setText(QString::number(fc.stationLon));
                c.stnAlt->setText(QString::number(fc.stationAlt));
                c.osSN->setText(QString::fromStdString(fc.ozonesondes[0].serial));
                c.osBkg->setText(QString::number(fc.ozonesondes[0].background));
                c.osFlow->setText(QString::number(fc.ozonesondes[0].flowTime));
                c.btnNextClick();
                c.osSN->setText(QString::fromStdString(fc.ozonesondes[1].serial));
                c.osBkg->setText(QString::number(fc.ozonesondes[1].background));
                c.osFlow->setText(QString::number(fc.ozonesondes[1].flowTime));
                c.osBkgCorr->setText(QString::fromStdString(base + ".bkg"));
                c.osPumpEff->setText(QString::fromStdString(base + ".eff"));
                c.osClimatology->setText(QString::fromStdString(csv));
                c.cbxPort->setEditText("COM1");
                c.acqFilename->setText(QString::fromStdString(base));
                const char* pages[4] = {"o3-config-station", "o3-config-radiosonde", "o3-config-ozonesonde",
                                        "o3-config-acquisition"};
                for (int i = 0; i < 4; ++i) {
                    c.cfgPageCtrl->setCurrentIndex(i);
                    ok &= saveWindowPicture(&c, dir, pages[i]);
                }
                c.btnOKClick();
                c.hide();
                return c.result();
            }
            TsfcStdFrm& s = w.sfcStdFrm();
            s.sfcStdP->setText(QString::number(flight.truth().surfacePressure, 'f', 2));
            s.sfcStdT->setText(QString::number(flight.truth().surfaceTemperature, 'f', 1));
            s.sfcStdU->setText(QString::number(flight.truth().surfaceHumidity, 'f', 1));
            ok &= saveWindowPicture(&s, dir, "o3-surface-standard");
            s.btnAcceptClick();
            s.hide();
            return s.result();
        };
        w.btnStartClick();
        double tick = flight.startTime();
        const auto& frames = flight.frames();
        auto feed = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const double t = flight.timeOf(frames[i].ms);
                while (tick <= t) {
                    clock.set(tick);
                    w.tmrUpdateTimer();
                    tick += 1.0 / 86400.0;
                }
                clock.set(t);
                w.engine().onBytes(frames[i].frame.bytes.data(), frames[i].frame.length, t);
            }
        };
        feed(0, flight.surfaceFrameCount());
        for (QCheckBox* b : w.sfcFrm().boxes)
            b->setChecked(true);
        ok &= saveWindowPicture(&w.sfcFrm(), dir, "o3-surface");
        const char* sfcNames[10] = {"pressure",     "air-temperature", "humidity",     "internal-temperature",
                                    "battery",      "ozone",           "cell-current", "pump-temperature",
                                    "pump-current", "o3-battery"};
        const PlotId sfcIds[10] = {PlotId::SfcPr, PlotId::SfcTa,    PlotId::SfcU,    PlotId::SfcTi,   PlotId::SfcVb,
                                   PlotId::SfcO3, PlotId::SfcIcell, PlotId::SfcTpmp, PlotId::SfcIpmp, PlotId::SfcO3vb};
        for (int i = 0; i < 10; ++i)
            ok &= saveWindowPicture(w.plots().window(sfcIds[i]), dir,
                                    QStringLiteral("o3-surface-plot-%1").arg(sfcNames[i]));
        for (Monitor m : {Monitor::Ptu, Monitor::Gps, Monitor::Ozone}) {
            const char* names[3] = {"o3-monitor-ptu", "o3-monitor-gps", "o3-monitor-ozone"};
            ok &= saveWindowPicture(&w.monitor(m), dir, names[static_cast<int>(m)]);
        }
        w.sfcFrm().btnNext->click();
        feed(flight.surfaceFrameCount(), frames.size());
        ok &= saveWindowPicture(&w.fltFrm(), dir, "o3-flight");
        for (int p = 10; p < kPlotCount; ++p) {
            const PlotId id = static_cast<PlotId>(p);
            QString name = QString::fromLatin1(plotName(id));
            ok &= saveWindowPicture(w.plots().window(id), dir, QStringLiteral("o3-flight-plot-%1").arg(name));
            w.plots().window(id)->hide();
        }
        // The ozone profile with the station climatology behind it.
        w.climatology().overlay().checkBox()->setChecked(true);
        ok &= saveWindowPicture(w.plots().window(PlotId::FltO3P), dir, "o3-flight-plot-fltO3P-climatology");
        w.plots().window(PlotId::FltO3P)->hide();
        w.recoveryFrm().status("Loading flight data...");
        w.recoveryFrm().progress(62);
        ok &= saveWindowPicture(&w.recoveryFrm(), dir, "o3-recovery");
        w.recoveryFrm().hide();
        w.plots().hideAll();
    }
    ok &= renderFlightViewPictures(dir);
    MessageService::install(nullptr);
    ::close(master);
    return ok;
}

} // namespace oz
