#include "LiveWindows.h"

#include "BenchFlight.h"

#include "Cfg.h"
#include "O3Plots.h"
#include "O3main.h"
#include "PhaseWindows.h"
#include "SerialPort.h"

#include "CorrectionTable.h"
#include "ProfileFile.h"
#include "MessageService.h"
#include "PtyMaster.h"
#include "Sondesim.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace oz {

namespace bench {

namespace {

using Steady = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double secondsBetween(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The PC clock of the run: the time of the frame last put on the line.
class StreamClock final : public Clock {
public:
    [[nodiscard]] double now() const override { return m_time.load(std::memory_order_relaxed); }
    void set(double t) { m_time.store(t, std::memory_order_relaxed); }

private:
    std::atomic<double> m_time{0.0};
};

// The operator's answers to the configuration and surface-standard dialogs.
int operate(To3mainFrm& w, QDialog& d, const sondesim::Flight& flight, const std::string& base, int baud)
{
    if (&d == &w.cfgFrm()) {
        TcfgFrm& c = w.cfgFrm();
        c.show();
        const FlightConfig& fc = flight.config();
        c.stnName->setText("Bench Station");
        c.stnLat->setText(QString::number(fc.stationLat));
        c.stnLong->setText(QString::number(fc.stationLon));
        c.stnAlt->setText(QString::number(fc.stationAlt));
        int sondes = 0;
        for (const auto& s : fc.ozonesondes)
            sondes += s.serial.empty() ? 0 : 1;
        for (int k = 0; k < sondes; ++k) {
            const auto& s = fc.ozonesondes[static_cast<std::size_t>(k)];
            c.osSN->setText(QString::fromStdString(s.serial));
            c.osBkg->setText(QString::number(s.background));
            c.osFlow->setText(QString::number(s.flowTime));
            if (k + 1 < sondes)
                c.btnNextClick();
        }
        c.osBkgCorr->setText(QString::fromStdString(base + ".bkg"));
        c.osPumpEff->setText(QString::fromStdString(base + ".eff"));
        c.cbxPort->setEditText("COM1");
        c.cbxBaud->setEditText(QString::number(baud));
        c.acqFilename->setText(QString::fromStdString(base));
        c.btnOKClick();
        c.hide();
        return c.result();
    }
    if (&d == &w.sfcStdFrm()) {
        TsfcStdFrm& s = w.sfcStdFrm();
        s.sfcStdP->setText(QString::number(flight.truth().surfacePressure, 'f', 2));
        s.sfcStdT->setText("20.0");
        s.sfcStdU->setText("50.0");
        s.btnAcceptClick();
        return s.result();
    }
    return QDialog::Rejected;
}

void processFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

LiveResult runLiveWindows(const std::string& dir, double streamSeconds, int baud)
{
    LiveResult r;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path live = fs::path(dir) / "live";
    fs::remove_all(live, ec);
    fs::create_directories(live, ec);
    const std::string ini = (live / "o3.ini").string();
    const std::string base = (live / "flight").string();

    PtyMaster pty;
    if (pty.path().empty()) {
        r.error = "no pseudo-terminal";
        return r;
    }
    if (!ProfileWriteString("ports", "COM1", pty.path(), ini)) {
        r.error = "cannot write " + ini;
        return r;
    }

    const sondesim::Flight flight(flightOptions());
    if (writeCorrectionTable(flight.config().backgroundTable, base + ".bkg") != TableWriteResult::Written ||
        writeCorrectionTable(flight.config().efficiencyTable, base + ".eff") != TableWriteResult::Written) {
        r.error = "cannot write the correction tables";
        return r;
    }
    const auto& frames = flight.frames();

    // The stream: the last frames of the flight, as many as the line carries in streamSeconds.
    const double bytesPerSecond = baud / 10.0;
    const auto streamBytes = static_cast<std::size_t>(streamSeconds * bytesPerSecond);
    std::size_t cut = frames.size();
    std::size_t bytes = 0;
    while (cut > flight.surfaceFrameCount() && bytes + frames[cut - 1].frame.length <= streamBytes)
        bytes += frames[--cut].frame.length;
    r.prefillSeconds = static_cast<double>(frames[cut - 1].ms - frames.front().ms) / 1000.0;

    ScriptedMessageService messages;
    messages.defaultQuestionAnswer = MessageService::Answer::Yes;
    MessageService::install(&messages);
    struct Uninstall {
        ~Uninstall() { MessageService::install(nullptr); }
    } uninstall;

    StreamClock clock;
    clock.set(flight.startTime());
    auto w = std::make_unique<To3mainFrm>(ini, clock, false);
    // The default workspace, whatever layout this user keeps.
    w->setLayoutFile({});
    w->resetLayout();
    w->probePorts();
    w->execDialog = [&](QDialog& d) { return operate(*w, d, flight, base, baud); };
    w->show();
    w->btnStartClick();
    if (w->engine().state().phase != kPhaseSurface) {
        r.error = "the surface phase did not start";
        return r;
    }

    // The flight up to the cut goes straight into the data handler, with the
    // one-second timer run as the time passes.
    double nextTick = flight.startTime();
    auto feed = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const double t = flight.timeOf(frames[i].ms);
            while (nextTick <= t) {
                clock.set(nextTick);
                w->tmrUpdateTimer();
                nextTick += 1.0 / 86400.0;
            }
            clock.set(t);
            const auto t0 = Steady::now();
            const double cpu0 = threadCpuSeconds();
            w->engine().onBytes(frames[i].frame.bytes.data(), frames[i].frame.length, t);
            const double cpu = threadCpuSeconds() - cpu0;
            const double took = secondsBetween(t0, Steady::now());
            r.prefillWorstWallMs = std::max(r.prefillWorstWallMs, took * 1000.0);
            if (cpu > r.prefillWorstMs / 1000.0) {
                r.prefillWorstMs = cpu * 1000.0;
                r.prefillWorstAt = static_cast<double>(frames[i].ms) / 1000.0;
            }
        }
    };
    feed(0, flight.surfaceFrameCount());
    w->sfcFrm().btnNext->click();
    if (w->engine().state().phase != kPhaseFlight) {
        r.error = "the flight phase did not start";
        return r;
    }
    feed(flight.surfaceFrameCount(), cut);

    // Every plot open: in the default workspace they share the plots' tabs,
    // one of them in front.
    for (int p = 0; p < kPlotCount; ++p)
        w->plots().window(static_cast<PlotId>(p))->show();
    processFor(1500);

    // Line schedule: frame i is whole on the line at due[i].
    const std::size_t n = frames.size() - cut;
    std::vector<double> dueSeconds(n);
    std::vector<std::size_t> endByte(n);
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += frames[cut + i].frame.length;
        endByte[i] = total;
        dueSeconds[i] = static_cast<double>(total) / bytesPerSecond;
    }

    std::vector<int> repaintsBefore(kPlotCount);
    for (int p = 0; p < kPlotCount; ++p)
        repaintsBefore[static_cast<std::size_t>(p)] = w->plots().plot(static_cast<PlotId>(p))->replotCount();
    const std::uint64_t acceptedBefore = w->engine().state().link.framesAccepted;

    std::size_t handled = 0;
    std::size_t nextFrame = 0;
    double handlerCpu = 0.0;
    double worst = 0.0;
    double worstWall = 0.0;
    double worstLatency = 0.0;
    long reads = 0;
    long queueLeft = 0;
    Steady::time_point start;
    w->serial().setBytesHandler([&](const std::uint8_t* data, std::size_t count) {
        const double cpu0 = threadCpuSeconds();
        const auto t0 = Steady::now();
        w->engine().onBytes(data, count, clock.now());
        const auto t1 = Steady::now();
        const double cpu = threadCpuSeconds() - cpu0;
        handlerCpu += cpu;
        worstWall = std::max(worstWall, secondsBetween(t0, t1));
        queueLeft = std::max(queueLeft, w->engine().queue().size());
        ++reads;
        handled += count;
        const double now = secondsBetween(start, t1);
        const std::size_t first = nextFrame;
        while (nextFrame < n && handled >= endByte[nextFrame])
            worstLatency = std::max(worstLatency, now - dueSeconds[nextFrame++]);
        // Per frame: the read's CPU time shared by the frames it completed.
        const std::size_t completed = std::max<std::size_t>(1, nextFrame - first);
        worst = std::max(worst, cpu / static_cast<double>(completed));
    });

    std::atomic<bool> writerDone{false};
    std::atomic<bool> writeFailed{false};
    start = Steady::now();
    const double cpuStart = threadCpuSeconds();
    std::thread writer([&] {
        for (std::size_t i = 0; i < n; ++i) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(dueSeconds[i])));
            const sondesim::SimFrame& f = frames[cut + i];
            clock.set(flight.timeOf(f.ms));
            if (!pty.send(f.frame.bytes.data(), f.frame.length)) {
                writeFailed = true;
                break;
            }
        }
        writerDone = true;
    });

    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        const double elapsed = secondsBetween(start, Steady::now());
        if ((writerDone && handled >= total) || elapsed > streamSeconds * 4 + 10)
            loop.quit();
    });
    check.start();
    loop.exec();
    const auto end = Steady::now();
    const double cpuEnd = threadCpuSeconds();
    writer.join();
    check.stop();

    r.streamWall = secondsBetween(start, end);
    // Per second of the line: on a loaded machine the wall time stretches
    // while the thread waits for a core, which would hide the work.
    r.lineSeconds = static_cast<double>(total) / bytesPerSecond;
    r.busyFraction = (cpuEnd - cpuStart) / r.lineSeconds;
    r.handlerFraction = handlerCpu / r.lineSeconds;
    r.worstHandlingMs = worst * 1000.0;
    r.worstReadWallMs = worstWall * 1000.0;
    r.meanFramesPerRead = reads > 0 ? static_cast<double>(nextFrame) / static_cast<double>(reads) : 0.0;
    r.worstLatencyMs = worstLatency * 1000.0;
    r.maxQueueLeft = queueLeft;
    r.framesStreamed = static_cast<long>(n);
    r.framesHandled = static_cast<long>(w->engine().state().link.framesAccepted - acceptedBefore);
    double sum = 0.0;
    for (int p = 0; p < kPlotCount; ++p) {
        const int count =
            w->plots().plot(static_cast<PlotId>(p))->replotCount() - repaintsBefore[static_cast<std::size_t>(p)];
        const double perSecond = count / r.streamWall;
        sum += perSecond;
        r.maxRepaintsPerSecond = std::max(r.maxRepaintsPerSecond, perSecond);
    }
    r.meanRepaintsPerSecond = sum / kPlotCount;
    w->serial().setBytesHandler(nullptr);
    if (writeFailed)
        r.error = "writing into the pseudo-terminal failed";
    r.ok = !writeFailed;
    return r;
}

} // namespace bench

} // namespace oz
