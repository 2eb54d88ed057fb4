// o3_operator: the real o3 windows, on the PC clock and the real serial port,
// driven by a scripted operator. It prints one line per event on standard
// output so a test can follow the sounding:
//   phase surface | phase flight | resumed ... | launch TIME | burst TIME |
//   warning TEXT | message CAPTION: TEXT | stream ended | end ... | timeout
//   frames STAGE ok | frames STAGE outside NAME ... (with --check-frames)
//   flight view closed | alarm TEXT | view N status TEXT (with --await-alarm)
// Exit status: 0 the script ran to Exit, 1 the script could not go on,
// 2 usage, 3 timeout.

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Cfg.h"
#include "DateTime.h"
#include "FlightViewPanel.h"
#include "O3Plots.h"
#include "WindowDock.h"
#include "FlightConfig.h"
#include "MessageService.h"
#include "O3main.h"
#include "PhaseWindows.h"
#include "Replay.h"
#include "SerialPort.h"
#include "TextFormat.h"

using namespace oz;

namespace {

constexpr const char* kUsage =
    "usage: o3_operator SETTINGS --flight-config FILE --base BASE [options]\n"
    "       o3_operator SETTINGS --resume [options]\n"
    "  --flight-config FILE     station, radiosonde, ozonesondes and tables to type into the\n"
    "                           configuration dialog (tables beside FILE unless --bkg/--eff)\n"
    "  --bkg FILE, --eff FILE   correction tables\n"
    "  --base BASE              base name of the flight's files\n"
    "  --port N                 serial port number (default 1)\n"
    "  --no-ascii-logs          leave the ASCII logs off\n"
    "  --standard P,T,U         surface standard values (default: the surface means shown)\n"
    "  --next-after-frames N    press Next only once N frames were accepted\n"
    "  --quiet S                the stream ended after S seconds without a frame (default 3)\n"
    "  --timeout S              give up after S seconds (default 120)\n"
    "Start is pressed once the port is available: the settings may map it after\n"
    "\"ready\" was printed.\n"
    "  --resume                 Start, answer Yes to the resume question, continue\n"
    "The workspace (run under a window manager):\n"
    "  --check-frames           after start, after an alarm and after a resume, whether every\n"
    "                           window's frame lies inside the screen's available area\n"
    "  --close-flight-view      close the flight view once the flight phase begins\n"
    "  --await-alarm            when the stream stops, wait for the alarm before End\n"
    "  --open-plots             open a few plots and the PTU monitor in each phase\n"
    "  --float-plot             float the ozone plot at the screen's bottom right, save the layout\n"
    "  --shots DIR              the screen as PNG: DIR/surface.png, DIR/alarm.png, DIR/resumed.png\n";

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string oneLine(QString text)
{
    text.replace('\n', " | ");
    return text.toStdString();
}

struct Args {
    std::string settings;
    std::string flightConfig;
    std::string bkg;
    std::string eff;
    std::string base;
    int port = 1;
    bool asciiLogs = true;
    std::optional<std::array<double, 3>> standard;
    unsigned long long nextAfterFrames = 0;
    double quietSeconds = 3.0;
    double timeoutSeconds = 120.0;
    bool resume = false;
    bool checkFrames = false;
    bool closeFlightView = false;
    bool awaitAlarm = false;
    bool openPlots = false;
    bool floatPlot = false;
    std::string shots;
};

bool parseArgs(const std::vector<std::string>& a, Args& o)
{
    if (a.empty() || a[0].rfind("--", 0) == 0)
        return false;
    o.settings = a[0];
    for (std::size_t i = 1; i < a.size(); ++i) {
        const std::string& name = a[i];
        const bool hasValue = i + 1 < a.size();
        auto number = [&](double& target) {
            if (!hasValue)
                return false;
            char* end = nullptr;
            const std::string& v = a[++i];
            target = std::strtod(v.c_str(), &end);
            return end != v.c_str() && *end == '\0';
        };
        double value = 0.0;
        if (name == "--flight-config" && hasValue) {
            o.flightConfig = a[++i];
        } else if (name == "--bkg" && hasValue) {
            o.bkg = a[++i];
        } else if (name == "--eff" && hasValue) {
            o.eff = a[++i];
        } else if (name == "--base" && hasValue) {
            o.base = a[++i];
        } else if (name == "--port") {
            if (!number(value) || value < 1 || value > 64)
                return false;
            o.port = static_cast<int>(value);
        } else if (name == "--no-ascii-logs") {
            o.asciiLogs = false;
        } else if (name == "--standard" && hasValue) {
            std::array<double, 3> v{};
            if (std::sscanf(a[++i].c_str(), "%lf,%lf,%lf", &v[0], &v[1], &v[2]) != 3)
                return false;
            o.standard = v;
        } else if (name == "--next-after-frames") {
            if (!number(value) || value < 0)
                return false;
            o.nextAfterFrames = static_cast<unsigned long long>(value);
        } else if (name == "--quiet") {
            if (!number(o.quietSeconds) || o.quietSeconds <= 0)
                return false;
        } else if (name == "--timeout") {
            if (!number(o.timeoutSeconds) || o.timeoutSeconds <= 0)
                return false;
        } else if (name == "--resume") {
            o.resume = true;
        } else if (name == "--check-frames") {
            o.checkFrames = true;
        } else if (name == "--close-flight-view") {
            o.closeFlightView = true;
        } else if (name == "--await-alarm") {
            o.awaitAlarm = true;
        } else if (name == "--float-plot") {
            o.floatPlot = true;
        } else if (name == "--open-plots") {
            o.openPlots = true;
        } else if (name == "--shots" && hasValue) {
            o.shots = a[++i];
        } else {
            return false;
        }
    }
    return o.resume || (!o.flightConfig.empty() && !o.base.empty());
}

// Every message box is printed and answered as the script wants: Yes to every
// question (the resume question only in resume mode), Retry a few times.
class OperatorMessages final : public MessageService {
public:
    explicit OperatorMessages(bool resume) : m_resume(resume) {}

    Answer show(const QString& text, const QString& caption, Icon, Buttons buttons) override
    {
        say("message " + caption.toStdString() + ": " + oneLine(text));
        switch (buttons) {
        case Buttons::YesNo:
        case Buttons::YesNoDefaultNo:
            if (text == QString::fromUtf8(AcqTexts::kResumeQuestion))
                return m_resume ? Answer::Yes : Answer::No;
            return Answer::Yes;
        case Buttons::AbortRetryIgnore:
            if (++m_retries > 20)
                return Answer::Abort;
            QThread::msleep(100);
            return Answer::Retry;
        case Buttons::Ok:
            break;
        }
        return Answer::Ok;
    }

private:
    bool m_resume;
    int m_retries = 0;
};

// Every visible top-level window's frame against its screen's available area.
std::string framesReport(const char* stage)
{
    std::string outside;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        const QScreen* screen = w->screen();
        if (!screen)
            continue;
        const QRect frame = w->frameGeometry();
        const QRect available = screen->availableGeometry();
        if (!available.contains(frame)) {
            outside += formatC(" %s %d,%d %dx%d in %d,%d %dx%d", w->objectName().toStdString().c_str(), frame.x(),
                               frame.y(), frame.width(), frame.height(), available.x(), available.y(),
                               available.width(), available.height());
        }
    }
    return std::string("frames ") + stage + (outside.empty() ? " ok" : " outside" + outside);
}

class Operator : public QObject {
public:
    Operator(Args args, To3mainFrm& window) : m_args(std::move(args)), m_w(window)
    {
        m_w.execDialog = [this](QDialog& d) { return operate(d); };
        connect(&m_poll, &QTimer::timeout, this, [this] { step(); });
        m_poll.start(5);
        m_total.start();
    }

private:
    enum class Stage { Port, Start, Surface, Flight, Done };

    // The window manager frames and places windows after they are shown:
    // what is checked and pictured is what it made of them.
    void settle(int ms = 700)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    void checkpoint(const char* stage, const char* shot)
    {
        if (!m_args.checkFrames && m_args.shots.empty())
            return;
        settle();
        if (m_args.checkFrames)
            say(framesReport(stage));
        if (!m_args.shots.empty() && shot) {
            QScreen* screen = QGuiApplication::primaryScreen();
            const QString path = QString::fromStdString(m_args.shots) + "/" + shot;
            if (!screen || !screen->grabWindow(0).save(path))
                say("error no picture " + path.toStdString());
        }
    }

    void openPlots(const std::vector<QCheckBox*>& boxes)
    {
        if (!m_args.openPlots)
            return;
        for (QCheckBox* box : boxes)
            box->setChecked(true);
        m_w.btnMonitorPTU->click();
        // The flight view in front again: the monitor's dock is beside it.
        m_w.flightViewDock().open();
    }

    int operate(QDialog& d)
    {
        if (&d == &m_w.cfgFrm())
            return configure();
        if (&d == &m_w.sfcStdFrm()) {
            TsfcStdFrm& s = m_w.sfcStdFrm();
            if (m_args.standard) {
                s.sfcStdP->setText(QString::number((*m_args.standard)[0], 'f', 2));
                s.sfcStdT->setText(QString::number((*m_args.standard)[1], 'f', 1));
                s.sfcStdU->setText(QString::number((*m_args.standard)[2], 'f', 1));
            } else {
                s.sfcStdP->setText(s.sfcP->text());
                s.sfcStdT->setText(s.sfcT->text());
                s.sfcStdU->setText(s.sfcU->text());
            }
            s.btnAcceptClick();
            return s.result();
        }
        return QDialog::Rejected;
    }

    int configure()
    {
        FlightConfig fc;
        if (!readFlightConfigFile(fc, m_args.flightConfig)) {
            say("error cannot read " + m_args.flightConfig);
            return QDialog::Rejected;
        }
        const std::filesystem::path cfgPath(m_args.flightConfig);
        auto beside = [&](const std::string& given, const char* ext) {
            if (!given.empty())
                return given;
            std::filesystem::path p = cfgPath;
            p.replace_extension(ext);
            return p.string();
        };
        TcfgFrm& c = m_w.cfgFrm();
        c.show();
        c.stnName->setText(QString::fromStdString(fc.stationName));
        c.stnLat->setText(QString::number(fc.stationLat, 'f', 4));
        c.stnLong->setText(QString::number(fc.stationLon, 'f', 4));
        c.stnAlt->setText(QString::number(fc.stationAlt, 'f', 1));
        c.rsSondeID->setText(QString::fromStdString(fc.sondeId));
        c.rsProbeID->setText(QString::fromStdString(fc.probeId));
        c.rsPinst->setChecked(fc.pressureInstalled);
        c.rsGPSinst->setChecked(fc.gpsInstalled);
        // Every slot, so nothing of an earlier flight stays in the chain.
        for (std::size_t k = 0; k < kOzonesondeSlots; ++k) {
            const OzonesondeCal& cal = fc.ozonesondes[k];
            c.osSN->setText(QString::fromStdString(cal.serial));
            c.osBkg->setText(cal.serial.empty() ? QString() : QString::number(cal.background, 'f', 2));
            c.osFlow->setText(cal.serial.empty() ? QString() : QString::number(cal.flowTime, 'f', 1));
            if (k + 1 < kOzonesondeSlots)
                c.btnNextClick();
        }
        c.osBkgCorr->setText(QString::fromStdString(beside(m_args.bkg, ".bkg")));
        c.osPumpEff->setText(QString::fromStdString(beside(m_args.eff, ".eff")));
        c.cbxPort->setEditText(QStringLiteral("COM%1").arg(m_args.port));
        c.acqFilename->setText(QString::fromStdString(m_args.base));
        c.cbAcqAsciiLogs->setChecked(m_args.asciiLogs);
        c.btnOKClick();
        c.hide();
        return c.result();
    }

    [[nodiscard]] unsigned long long frames() const { return m_w.engine().state().link.framesAccepted; }

    void finish(int code)
    {
        m_stage = Stage::Done;
        m_poll.stop();
        QCoreApplication::exit(code);
    }

    void step()
    {
        if (m_busy || m_stage == Stage::Done)
            return;
        m_busy = true;
        act();
        m_busy = false;
    }

    void act()
    {
        const AcquisitionState& s = m_w.engine().state();
        if (const QString warning = m_w.warningText(); warning != m_warning) {
            m_warning = warning;
            say("warning " + oneLine(warning));
        }
        if (m_total.elapsed() > static_cast<qint64>(m_args.timeoutSeconds * 1000.0)) {
            say("timeout");
            finish(3);
            return;
        }
        switch (m_stage) {
        case Stage::Port:
            // The settings are read again on every probe.
            if (m_w.serial().available(m_args.port)) {
                say("port available");
                m_stage = Stage::Start;
            }
            return;
        case Stage::Start:
            m_w.btnStartClick();
            if (s.phase == kPhaseSurface && !m_args.resume) {
                say("phase surface");
                m_stage = Stage::Surface;
                openPlots({m_w.sfcFrm().cbxO3, m_w.sfcFrm().cbxP});
                checkpoint("start", nullptr);
            } else if (s.phase == kPhaseFlight && m_args.resume) {
                say(std::string("resumed launched ") + (s.launched ? "1" : "0") + " burst " + (s.burst ? "1" : "0") +
                    " frames " + std::to_string(frames()));
                enterFlight();
                checkpoint("resumed", "resumed.png");
            } else {
                say("error the flight did not start");
                finish(1);
            }
            return;
        case Stage::Surface:
            if (m_w.sfcFrm().btnNext->isEnabled() && frames() >= m_args.nextAfterFrames) {
                if (!m_surfaceShot && !m_args.shots.empty()) {
                    m_surfaceShot = true;
                    checkpoint("surface", "surface.png");
                }
                m_w.sfcFrm().btnNext->click();
                if (s.phase != kPhaseFlight) {
                    say("error Next did not start the flight phase");
                    finish(1);
                    return;
                }
                say("phase flight frames " + std::to_string(frames()));
                enterFlight();
            }
            return;
        case Stage::Flight:
            flightStep();
            return;
        case Stage::Done:
            return;
        }
    }

    void enterFlight()
    {
        m_stage = Stage::Flight;
        m_launched = m_w.engine().state().launched;
        m_burst = m_w.engine().state().burst;
        m_lastFrames = frames();
        m_quiet.start();
        openPlots({m_w.fltFrm().cbxO3, m_w.fltFrm().cbxT, m_w.fltFrm().cbxAr});
        if (m_args.floatPlot) {
            m_w.fltFrm().cbxO3->setChecked(true);
            QDockWidget* dock =
                m_w.dockOf(m_w.plots().window(m_w.fltFrm().axisMode() == 'P' ? PlotId::FltO3P : PlotId::FltO3Hgt));
            dock->setFloating(true);
            const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
            dock->setGeometry(available.right() - 520, available.bottom() - 620, 480, 560);
            settle();
            say(std::string("layout saved ") + (m_w.saveLayout() ? "1" : "0"));
        }
        if (m_args.closeFlightView) {
            m_w.flightViewDock().close();
            say(std::string("flight view closed visible ") + (m_w.flightView().isVisible() ? "1" : "0"));
        }
    }

    void flightStep()
    {
        const AcquisitionState& s = m_w.engine().state();
        if (s.launched && !m_launched) {
            m_launched = true;
            say("launch " + formatDateTimeText(s.launchTime));
        }
        if (s.burst && !m_burst) {
            m_burst = true;
            say("burst " + formatDateTimeText(s.burstTime));
        }
        if (frames() != m_lastFrames) {
            m_lastFrames = frames();
            m_quiet.restart();
            return;
        }
        if (m_quiet.elapsed() < static_cast<qint64>(m_args.quietSeconds * 1000.0))
            return;
        if (m_args.awaitAlarm && !m_alarmSeen) {
            // The stream stopped: the ages run on to the alarm.
            const QString alarm = m_w.flightView().alarmText();
            if (alarm.isEmpty())
                return;
            m_alarmSeen = true;
            say("alarm " + oneLine(alarm));
            checkpoint("alarm", "alarm.png");
            say(std::string("view ") + (m_w.flightView().isVisible() ? "1" : "0") + " status " +
                oneLine(m_w.alarmStatusText()));
        }
        say("stream ended frames " + std::to_string(frames()));
        m_w.fltFrm().btnEnd->click();
        if (s.phase != kPhaseIdle) {
            say("error End did not end the flight");
            finish(1);
            return;
        }
        const LinkQuality& q = s.link;
        say(formatC("end launched %d launch %s burst %d burst-time %s height %.1f wind-points %u frames %llu "
                    "check-failures %llu discarded %llu lost %llu",
                    s.launched ? 1 : 0, s.launched ? formatDateTimeText(s.launchTime).c_str() : "none", s.burst ? 1 : 0,
                    s.burst ? formatDateTimeText(s.burstTime).c_str() : "none", s.height, s.windPoints,
                    static_cast<unsigned long long>(q.framesAccepted), static_cast<unsigned long long>(q.checkFailures),
                    static_cast<unsigned long long>(q.bytesDiscarded), static_cast<unsigned long long>(q.bytesLost)));
        if (m_args.awaitAlarm) {
            // What End leaves of the live state: nothing.
            std::string ages;
            for (const QLabel* chip : m_w.flightView().ages)
                ages += chip->isVisibleTo(&m_w.flightView()) ? " " + oneLine(chip->text()) : std::string();
            say("after end warning [" + oneLine(m_w.warningText()) + "] banner [" +
                oneLine(m_w.flightView().alarmText()) + "] status [" + oneLine(m_w.alarmStatusText()) + "] ages" +
                ages);
        }
        m_stage = Stage::Done;
        m_poll.stop();
        m_w.btnExit->click(); // "Terminate Program?" Yes: the program quits with status 0
    }

    Args m_args;
    To3mainFrm& m_w;
    QTimer m_poll;
    QElapsedTimer m_total;
    QElapsedTimer m_quiet;
    Stage m_stage = Stage::Port;
    QString m_warning;
    unsigned long long m_lastFrames = 0;
    bool m_launched = false;
    bool m_burst = false;
    bool m_busy = false;
    bool m_surfaceShot = false;
    bool m_alarmSeen = false;
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    Args o;
    if (!parseArgs(args, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    OperatorMessages messages(o.resume);
    MessageService::install(&messages);
    int status = 0;
    {
        SystemClock clock;
        To3mainFrm window(o.settings, clock, false);
        window.probePorts();
        window.show();
        Operator op(o, window);
        say("ready");
        status = app.exec();
    }
    MessageService::install(nullptr);
    return status;
}
