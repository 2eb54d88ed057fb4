#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <string_view>

#include "Sondesim.h"

namespace oz {

namespace sondesim {

namespace {

bool toDouble(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    if (text.front() == '+')
        text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

template <typename T> bool toInteger(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Splits "a<sep>b<sep>c" into exactly `count` parts.
bool split(std::string_view text, char separator, std::size_t count, std::string_view* parts)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = text.find(separator);
        if (i + 1 < count) {
            if (at == std::string_view::npos)
                return false;
            parts[i] = text.substr(0, at);
            text.remove_prefix(at + 1);
        } else {
            if (at != std::string_view::npos)
                return false;
            parts[i] = text;
        }
    }
    return true;
}

bool parseDate(std::string_view text, Options& o)
{
    std::string_view parts[3];
    const char separator = text.find('-') != std::string_view::npos ? '-' : '/';
    return split(text, separator, 3, parts) && toInteger(parts[0], o.year) && toInteger(parts[1], o.month) &&
           toInteger(parts[2], o.day);
}

bool parseTime(std::string_view text, Options& o)
{
    std::string_view parts[3];
    o.second = 0;
    if (split(text, ':', 3, parts))
        return toInteger(parts[0], o.hour) && toInteger(parts[1], o.minute) && toInteger(parts[2], o.second);
    return split(text, ':', 2, parts) && toInteger(parts[0], o.hour) && toInteger(parts[1], o.minute);
}

} // namespace

std::string usageText()
{
    return "Usage: sondesim --write BASE [options]\n"
           "       sondesim --stream DEVICE [options]\n"
           "       sondesim --pty [options]\n"
           "\n"
           "A synthetic radiosonde with GPS and 1 to 4 ozonesondes: a surface phase on the\n"
           "ground, launch, ascent at about 5 m/s, burst, descent under the parachute.\n"
           "\n"
           "Modes:\n"
           "  --write BASE           write BASE.raw, BASE.cfg, BASE.bkg, BASE.eff and BASE.truth\n"
           "  --stream DEVICE        send the live byte stream to a serial device\n"
           "  --pty                  open a pseudo-terminal, print its path on the first line,\n"
           "                         and send the live byte stream into it\n"
           "  --help                 show this text\n"
           "\n"
           "Sounding:\n"
           "  --station LAT,LON,ALT  station position, degrees and m (default 40.0,-105.0,1720)\n"
           "  --date YYYY/MM/DD      PC date of the first surface frame (default 2025/06/15;\n"
           "                         a live stream starts on today's UTC date)\n"
           "  --time HH:MM[:SS]      PC time of the first surface frame, UTC (default 17:00:00;\n"
           "                         a live stream starts at the PC clock's UTC time)\n"
           "  --seed N               random seed; the same seed gives the same bytes (default 1)\n"
           "  --surface-offset DEG   temperature added at the ground, fading out by 6 km (default 0)\n"
           "  --surface-minutes M    surface phase before the flight mark (default 5; launch\n"
           "                         follows 60 s after the mark)\n"
           "  --burst-hpa P          burst pressure in hPa (default 8)\n"
           "  --end-hpa P            end the data on the descent at this pressure (default 0:\n"
           "                         land on the ground)\n"
           "\n"
           "Payload:\n"
           "  --sondes N             ozonesondes in the chain, 1 to 4 (default 1)\n"
           "  --extended-ptu         send extended PTU frames (kind 4) instead of kind 1\n"
           "  --extended-gps         send extended GPS frames (kind 5) instead of kind 2\n"
           "  --ozone-subtype N      ozone frame sub-type 1 or 2 (default 1)\n"
           "  --no-pressure          radiosonde without a pressure sensor (it sends a pressure\n"
           "                         derived from its GPS altitude)\n"
           "  --no-gps               radiosonde without a GPS receiver\n"
           "  --cell-response        the ozone cell answers with its fast and slow reactions\n"
           "                         (Smit et al. 2024); --write also writes BASE.meta with\n"
           "                         the inputs of ozproc's gaw268 and trc processing\n"
           "  --cell-sonde MAKER,SOLUTION  ENSCI or SPC, SST0.5, SST1.0 or SST0.1 (default\n"
           "                         ENSCI,SST0.5); the cell's constants below default to\n"
           "                         the published ones of that sonde\n"
           "  --cell-beta B          slow stoichiometry\n"
           "  --cell-tau-fast S, --cell-tau-slow S  time constants, seconds\n"
           "  --cell-pump-table T    jma, komhyr1986 or komhyr1995\n"
           "  --cell-calibration A,B calibration function R(p) = A + B log10 p, per cent\n"
           "\n"
           "Live stream (--stream, --pty):\n"
           "  --speed X              1 is real time, larger values compress time (default 1)\n"
           "  --faults RATE          line faults per byte, 0 to 0.5: corrupted, dropped and\n"
           "                         stray 0x01 bytes (default 0)\n"
           "  --baud N               line rate set on a serial device (default 1200)\n"
           "\n"
           "Exit status: 0 done, 1 a file or device failed, 2 bad options.\n";
}

bool parseCommandLine(const std::vector<std::string>& args, Command& command, std::string& error, std::time_t now)
{
    command = Command{};
    Options& o = command.options;
    bool haveMode = false;
    bool dateGiven = false;
    bool timeGiven = false;
    bool help = false;
    auto setMode = [&](Mode mode, const std::string& target, const std::string& name) {
        if (haveMode) {
            error = "only one of --write, --stream and --pty may be given (" + name + ")";
            return false;
        }
        haveMode = true;
        command.mode = mode;
        command.target = target;
        return true;
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        auto bad = [&](const char* what) {
            error = "bad value '" + value + "' for " + name + ": " + what;
            return false;
        };
        auto flag = [&](bool& target) {
            if (hasValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--write" || name == "--stream") {
            if (!takeValue())
                return false;
            if (value.empty())
                return bad(name == "--write" ? "a base name is needed" : "a device path is needed");
            if (!setMode(name == "--write" ? Mode::Write : Mode::Stream, value, name))
                return false;
        } else if (name == "--pty") {
            bool pty = false;
            if (!flag(pty) || !setMode(Mode::Pty, {}, name))
                return false;
        } else if (name == "--station") {
            std::string_view parts[3];
            if (!takeValue())
                return false;
            if (!split(value, ',', 3, parts) || !toDouble(parts[0], o.stationLat) ||
                !toDouble(parts[1], o.stationLon) || !toDouble(parts[2], o.stationAlt))
                return bad("expected LAT,LON,ALT");
        } else if (name == "--date") {
            if (!takeValue())
                return false;
            if (!parseDate(value, o))
                return bad("expected YYYY/MM/DD");
            dateGiven = true;
        } else if (name == "--time") {
            if (!takeValue())
                return false;
            if (!parseTime(value, o))
                return bad("expected HH:MM:SS");
            timeGiven = true;
        } else if (name == "--seed") {
            if (!takeValue())
                return false;
            if (!toInteger(value, o.seed))
                return bad("expected a whole number");
        } else if (name == "--surface-offset" || name == "--surface-minutes" || name == "--burst-hpa" ||
                   name == "--end-hpa" || name == "--faults" || name == "--speed") {
            if (!takeValue())
                return false;
            double* target = name == "--surface-offset"    ? &o.surfaceOffset
                             : name == "--surface-minutes" ? &o.surfaceMinutes
                             : name == "--burst-hpa"       ? &o.burstHpa
                             : name == "--end-hpa"         ? &o.endHpa
                             : name == "--faults"          ? &o.faults
                                                           : &o.speed;
            if (!toDouble(value, *target))
                return bad("expected a number");
        } else if (name == "--sondes" || name == "--ozone-subtype" || name == "--baud") {
            if (!takeValue())
                return false;
            int* target = name == "--sondes" ? &o.sondes : name == "--ozone-subtype" ? &o.ozoneSubtype : &o.baud;
            if (!toInteger(value, *target))
                return bad("expected a whole number");
        } else if (name == "--extended-ptu") {
            if (!flag(o.extendedPtu))
                return false;
        } else if (name == "--extended-gps") {
            if (!flag(o.extendedGps))
                return false;
        } else if (name == "--no-pressure") {
            if (!flag(o.noPressure))
                return false;
        } else if (name == "--no-gps") {
            if (!flag(o.noGps))
                return false;
        } else if (name == "--cell-response") {
            if (!flag(o.cellResponse))
                return false;
        } else if (name == "--cell-sonde") {
            std::string_view parts[2];
            if (!takeValue())
                return false;
            if (!split(value, ',', 2, parts) || !Gaw268::parseMaker(std::string(parts[0]), o.cellMaker) ||
                !Gaw268::parseSolution(std::string(parts[1]), o.cellSolution))
                return bad("expected MAKER,SOLUTION (ENSCI or SPC, SST0.5, SST1.0 or SST0.1)");
        } else if (name == "--cell-beta" || name == "--cell-tau-fast" || name == "--cell-tau-slow") {
            if (!takeValue())
                return false;
            double v = 0.0;
            if (!toDouble(value, v) || !std::isfinite(v) || v < 0.0 || (name != "--cell-beta" && !(v > 0.0)) ||
                (name == "--cell-beta" && v >= 0.5))
                return bad(name == "--cell-beta" ? "expected a number from 0 to 0.5" : "expected seconds above 0");
            (name == "--cell-beta" ? o.cellBeta : name == "--cell-tau-fast" ? o.cellTauFast : o.cellTauSlow) = v;
        } else if (name == "--cell-pump-table") {
            Gaw268::PumpTableId id{};
            if (!takeValue())
                return false;
            if (!Gaw268::parsePumpTable(value, id))
                return bad("expected jma, komhyr1986 or komhyr1995");
            o.cellPumpTable = id;
        } else if (name == "--cell-calibration") {
            std::string_view parts[2];
            double a = 0.0;
            double b = 0.0;
            if (!takeValue())
                return false;
            if (!split(value, ',', 2, parts) || !toDouble(parts[0], a) || !toDouble(parts[1], b) ||
                !(std::abs(a) <= 50.0) || !(std::abs(b) <= 50.0))
                return bad("expected A,B, per cent, each within +-50");
            o.cellCalibration = std::make_pair(a, b);
        } else {
            error = "unknown option '" + args[i] + "'";
            return false;
        }
    }

    if (help) {
        command.mode = Mode::Help;
        return true;
    }
    if (!haveMode) {
        error = "one of --write BASE, --stream DEVICE or --pty is needed";
        return false;
    }
    if (command.mode == Mode::Write && o.faults > 0.0) {
        error = "--faults applies to a live stream only (--stream or --pty)";
        return false;
    }
    // A live stream feeds a receiver whose PC clock runs now: GPS time far
    // from it would only raise clock alarms. Files stay reproducible.
    if (command.mode != Mode::Write && (!dateGiven || !timeGiven)) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        if (!dateGiven) {
            o.year = utc.tm_year + 1900;
            o.month = utc.tm_mon + 1;
            o.day = utc.tm_mday;
        }
        if (!timeGiven) {
            o.hour = utc.tm_hour;
            o.minute = utc.tm_min;
            o.second = std::min(utc.tm_sec, 59);
        }
    }
    return validateOptions(o, error);
}

} // namespace sondesim

} // namespace oz
