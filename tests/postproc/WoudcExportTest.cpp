// The archive export: files that read back by the table definitions and
// agree with the batch summary and the ozone export; the station metadata
// and its messages.

#include <gtest/gtest.h>

#ifdef OZ_HAVE_SONDESIM

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Batch.h"
#include "FlightFixture.h"
#include "FlightMetadata.h"
#include "Gaw268Profile.h"
#include "OzonePhysics.h"
#include "ProfileFile.h"
#include "Provenance.h"
#include "RealSounding.h"
#include "SondeMetadata.h"
#include "Sondesim.h"
#include "TextFormat.h"
#include "Utf8.h"
#include "WoudcExport.h"
#include "WoudcFixedTime.h"
#include "WoudcReader.h"

namespace oz {

using namespace fixture;

namespace {

constexpr const char* kStation = "[woudc]\n"
                                 "agency=smna\n"
                                 "platformId=213\n"
                                 "platformName=El Arenosillo\n"
                                 "country=ESP\n"
                                 "gawId=ARN\n"
                                 "scientificAuthority=A. Person\n"
                                 "instrumentModel=6a\n"
                                 "solutionType=SST1.0\n"
                                 "solutionVolume=3.0\n";

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The text after each "label" line start of the summary, to the line's end.
std::vector<std::string> summaryValues(const std::string& summary, const std::string& label)
{
    std::vector<std::string> values;
    for (const std::string& line : lines(summary)) {
        if (line.rfind(label, 0) == 0) {
            std::string v = line.substr(label.size());
            values.push_back(v.substr(0, v.find(' ')));
        }
    }
    return values;
}

// The O3 (nb) texts of ozonesonde n's rows in the ozone export's flight section.
std::vector<std::string> ozoneExportColumn(const std::string& text, int n)
{
    std::vector<std::string> values;
    int column = -1;
    bool flight = false;
    for (const std::string& line : lines(text)) {
        if (line == "Flight:") {
            flight = true;
            continue;
        }
        const auto cells = woudc::splitFields(line);
        if (flight && column < 0) {
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (cells[i].find("O3_" + std::to_string(n) + "(nb)") != std::string::npos)
                    column = static_cast<int>(i);
            continue;
        }
        if (flight && column >= 0 && static_cast<std::size_t>(column) < cells.size()) {
            std::string v = cells[column];
            v.erase(0, v.find_first_not_of(' '));
            if (!v.empty())
                values.push_back(v);
        }
    }
    return values;
}

// The column of the profile in DU, layer by layer in log pressure as the
// measured column is summed.
double profileColumn(const woudc::Table& profile)
{
    double column = 0.0;
    double p0 = 0.0;
    double o0 = 0.0;
    for (std::size_t r = 0; r < profile.rows.size(); ++r) {
        double p = 0.0;
        double o = 0.0;
        if (!woudc::parseNumber(profile.value(r, "Pressure"), p) ||
            !woudc::parseNumber(profile.value(r, "O3PartialPressure"), o) || p <= 0.0)
            continue;
        if (p0 > 0.0 && p >= p0)
            continue;
        if (p0 > 0.0)
            column += std::log(p0 / p) * (o0 + o) * 10.0 * Ozone::kColumnFactor;
        p0 = p;
        o0 = o;
    }
    return column;
}

// The simulated flight the tests export: dir/flight.raw and its files.
std::string writeDemoFlight(const ScratchDir& dir, double burstHpa = 0.0)
{
    sondesim::Options o;
    o.seed = 7;
    if (burstHpa > 0.0)
        o.burstHpa = burstHpa;
    const std::string base = dir.file("flight");
    std::string error;
    EXPECT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    return base;
}

// One archive run of the batch into a folder of its own in dir: the station
// values and settingsExtra as its settings, extra among its options. The file
// of the flight's one ozonesonde, and the settings file.
struct ArchiveRun {
    std::string text;
    std::string settings;
    std::string err;
    std::string folder;
};

ArchiveRun archiveRun(const ScratchDir& dir, const std::string& raw, const std::string& settingsExtra,
                      const std::vector<std::string>& extra = {})
{
    const auto count = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    const std::string name = "run-" + std::to_string(count);
    const std::string outDir = dir.file(name);
    std::filesystem::create_directories(outDir);
    ArchiveRun run;
    // One settings path for every run: the files name it.
    run.settings = dir.write("ozproc.ini", kStation + settingsExtra);
    std::vector<std::string> args = {"--settings", run.settings, "--export", "woudc", "--out-dir", outDir};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(raw);
    std::ostringstream out, err;
    EXPECT_EQ(runBatch(args, out, err), 0) << err.str();
    run.err = err.str();
    run.folder = outDir;
    for (const auto& e : std::filesystem::directory_iterator(outDir))
        if (e.path().extension() == ".csv")
            run.text = readFile(e.path().string());
    return run;
}

struct Case {
    const char* name;
    int sondes;
    bool noGps;
    bool noPressure;
    int form;
};

// Runs the batch with the ozone and archive exports on base.raw and checks
// each archive file against the summary and the ozone export.
void checkArchiveFiles(const ScratchDir& dir, const std::string& base, int form, int sondes, bool noGps,
                       bool noPressure = false)
{
    std::ofstream(dir.file("ozproc.ini"), std::ios::binary) << kStation;
    std::ostringstream out, err;
    const int status = runBatch({"--settings", dir.file("ozproc.ini"), "--export", "o3,woudc", "--woudc-form",
                                 std::to_string(form), base + ".raw"},
                                out, err);
    ASSERT_EQ(status, 0) << err.str();
    const auto measured = summaryValues(out.str(), "  Measured = ");
    const auto total = summaryValues(out.str(), "  Total = ");
    ASSERT_EQ(measured.size(), static_cast<std::size_t>(sondes));
    ASSERT_EQ(total.size(), measured.size());
    const std::string ozoneExport = readFile(base + ".o3csv");
    std::vector<std::string> files;
    for (const std::string& line : lines(out.str()))
        if (line.rfind("Exported ", 0) == 0 && line.ends_with(".SMNA.csv"))
            files.push_back(line.substr(9));
    ASSERT_EQ(files.size(), measured.size());
    for (int n = 0; n < sondes; ++n) {
        SCOPED_TRACE(files[n]);

        EXPECT_NE(files[n].find(".ECC.6A."), std::string::npos);
        const std::string text = readFile(files[n]);
        EXPECT_NE(text.find("\r\n"), std::string::npos);
        const woudc::File f = woudc::read(text);
        ASSERT_EQ(f.problem, "");
        // The name's date is the launch's.
        std::string date = f.table("TIMESTAMP")->value(0, "Date");
        std::erase(date, '-');
        EXPECT_EQ(std::filesystem::path(files[n]).filename().string().rfind(date + ".ECC.", 0), 0u);
        EXPECT_EQ(f.table("CONTENT")->value(0, "Form"), std::to_string(form));
        const woudc::Table& summary = *f.table("FLIGHT_SUMMARY");
        EXPECT_EQ(summary.value(0, "IntegratedO3"), measured[n]);
        EXPECT_EQ(summary.value(0, "SondeTotalO3"), total[n]);
        const woudc::Table& profile = *f.table("PROFILE");
        // The profile's ozone is the ozone export's, a contiguous run of it.
        const auto nb = ozoneExportColumn(ozoneExport, n + 1);
        ASSERT_GE(nb.size(), profile.rows.size());
        std::vector<std::string> mpa;
        for (const std::string& v : nb)
            mpa.push_back(formatC("%.3f", std::atof(v.c_str()) / 10.0));
        std::size_t at = 0;
        const auto matchesAt = [&](std::size_t start) {
            for (std::size_t r = 0; r < profile.rows.size(); ++r)
                if (mpa[start + r] != profile.value(r, "O3PartialPressure"))
                    return false;
            return true;
        };
        while (at + profile.rows.size() <= mpa.size() && !matchesAt(at))
            ++at;
        EXPECT_LE(at + profile.rows.size(), mpa.size()) << "no run of the ozone export matches the profile";
        const double integrated = std::atof(measured[n].c_str());
        EXPECT_NEAR(profileColumn(profile), integrated, integrated * 0.01);
        double d0 = -1.0;
        EXPECT_TRUE(woudc::parseNumber(profile.value(0, "Duration"), d0));
        EXPECT_EQ(d0, 0.0);
        if (form == 2) {
            EXPECT_EQ(profile.value(0, "Latitude").empty(), noGps);
            // cm3/min: an ECC pump draws about 200 (28-30 s per 100 cm3).
            double flow = 0.0;
            ASSERT_TRUE(woudc::parseNumber(f.table("PREFLIGHT_SUMMARY")->value(0, "PumpFlowRate"), flow));
            EXPECT_GT(flow, 150.0);
            EXPECT_LT(flow, 300.0);
        }
        // The launch row is the surface (significant); each standard level the
        // ascent passes is marked once, at the row nearest it.
        const std::string surfaceCode = profile.value(0, "LevelCode");
        EXPECT_TRUE(surfaceCode == "2" || surfaceCode == "3") << surfaceCode;
        std::vector<double> standard;
        for (std::size_t r = 1; r < profile.rows.size(); ++r) {
            const std::string code = profile.value(r, "LevelCode");
            EXPECT_TRUE(code.empty() || code == "1") << "row " << r << ": " << code;
            if (code == "1")
                standard.push_back(std::atof(profile.value(r, "Pressure").c_str()));
        }
        ASSERT_GE(standard.size(), 3u);
        for (const double p : standard) {
            double nearest = 1e9;
            for (const double level : kWoudcStandardLevels)
                nearest = std::min(nearest, std::abs(std::log(p / level)));
            EXPECT_LT(nearest, 0.03) << p;
        }
        const bool gpsPressureNoted =
            text.find("\r\n* No pressure sensor: Pressure is derived from the GPS") != std::string::npos;
        EXPECT_EQ(gpsPressureNoted, noPressure);
    }
}

} // namespace

TEST(WoudcExport, SimulatedFlightsAgreeWithSummaryAndOzoneExport)
{
    const Case cases[] = {
        {"one ozonesonde, form 2", 1, false, false, 2},
        {"two ozonesondes, form 1", 2, false, false, 1},
        {"four ozonesondes, form 2", 4, false, false, 2},
        {"four ozonesondes, form 1", 4, false, false, 1},
        {"without GPS", 1, true, false, 2},
        {"without pressure sensor", 1, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("Woudc_" + std::to_string(&c - cases));
        sondesim::Options o;
        o.seed = 7;
        o.sondes = c.sondes;
        o.noGps = c.noGps;
        o.noPressure = c.noPressure;
        const std::string base = dir.file("flight");
        std::string error;
        ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
        checkArchiveFiles(dir, base, c.form, c.sondes, c.noGps, c.noPressure);
    }
}

// A reference column: its factor is the summary's, and it travels with the
// file (Form 2: OZONE_REFERENCE; Form 1: the summary's own fields).
TEST(WoudcExport, ReferenceTotalAndItsFactor)
{
    ScratchDir dir("WoudcReference");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::ofstream(dir.file("ozproc.ini"), std::ios::binary) << kStation;
    for (const int form : {1, 2}) {
        SCOPED_TRACE(form);
        std::ostringstream out, err;
        ASSERT_EQ(
            runBatch({"--settings", dir.file("ozproc.ini"), "--export", "woudc", "--woudc-form", std::to_string(form),
                      "--reference-total", "320", "--reference-instrument", "Dobson 131", base + ".raw"},
                     out, err),
            0)
            << err.str();
        const std::string marker = "normalisation factor = ";
        const std::size_t at = out.str().find(marker);
        ASSERT_NE(at, std::string::npos) << out.str();
        const std::string factor = out.str().substr(at + marker.size(), 5);
        std::string file;
        for (const std::string& line : lines(out.str()))
            if (line.rfind("Exported ", 0) == 0)
                file = line.substr(9);
        const woudc::File f = woudc::read(readFile(file));
        ASSERT_EQ(f.problem, "");
        const woudc::Table& summary = *f.table("FLIGHT_SUMMARY");
        // Calculated, not applied: the format's negative factor, in both forms.
        if (form == 2) {
            EXPECT_EQ(summary.value(0, "NormalizationFactor"), "-" + factor);
            const woudc::Table* reference = f.table("OZONE_REFERENCE");
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(reference->value(0, "Name"), "Dobson");
            EXPECT_EQ(reference->value(0, "Number"), "131");
            EXPECT_EQ(reference->value(0, "TotalO3"), "320.0");
        } else {
            EXPECT_EQ(summary.value(0, "CorrectionFactor"), "-" + factor);
            EXPECT_EQ(summary.value(0, "TotalO3"), "320.0");
            EXPECT_EQ(summary.value(0, "Instrument"), "Dobson");
            EXPECT_EQ(summary.value(0, "Number"), "131");
        }
    }
}

// Every required key, missing, stops the export with a message naming it;
// the flight's sidecar fills or overrides the settings' values.
TEST(WoudcExport, MetadataFromSettingsAndSidecar)
{
    ScratchDir dir("WoudcMetadata");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const struct {
        const char* key;
        const char* sidecar; // written as BASE.meta; null: none
        const char* message; // expected in the error; null: written
        const char* fileEnd;
    } cases[] = {
        {"agency", nullptr, "'agency' is missing", nullptr},
        {"platformId", nullptr, "'platformId' is missing", nullptr},
        {"country", nullptr, "'country' is missing", nullptr},
        {"scientificAuthority", nullptr, "'scientificAuthority' is missing", nullptr},
        {"instrumentModel", nullptr, "'instrumentModel' is missing", nullptr},
        // Never the configuration's station name: the archive checks it against its register.
        {"platformName", nullptr, "'platformName' is missing", nullptr},
        {"agency", "[woudc]\nagency=noaa\n", nullptr, ".ECC.6A.%s.NOAA.csv"},
        {"none", "[woudc]\ninstrumentModel=Z\n", nullptr, ".ECC.Z.%s.SMNA.csv"},
        {"none", "[woudc]\nagency=a/b.c\n", nullptr, ".ECC.6A.%s.A-B-C.csv"},
        {"none", "[woudc]\ncountry=Spain\n", "'country' must be a three-letter", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.sidecar ? " with sidecar" : ""));
        std::string settings;
        for (const std::string& line : lines(kStation))
            if (line.rfind(std::string(c.key) + "=", 0) != 0)
                settings += line + "\n";
        std::ofstream(dir.file("ozproc.ini"), std::ios::binary) << settings;
        std::filesystem::remove(base + ".meta");
        if (c.sidecar)
            std::ofstream(base + ".meta", std::ios::binary) << c.sidecar;
        const std::string outDir = dir.file("out-" + std::to_string(&c - cases));
        std::filesystem::create_directories(outDir);
        std::ostringstream out, err;
        const int status = runBatch(
            {"--settings", dir.file("ozproc.ini"), "--export", "woudc", "--out-dir", outDir, base + ".raw"}, out, err);
        std::vector<std::string> written;
        // The provenance sidecar goes beside the archive files.
        for (const auto& e : std::filesystem::directory_iterator(outDir))
            if (e.path().extension() != ".provenance")
                written.push_back(e.path().filename().string());
        if (c.message) {
            EXPECT_EQ(status, kBatchUsageOrLoad);
            EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
            EXPECT_TRUE(written.empty());
        } else {
            EXPECT_EQ(status, 0) << err.str();
            ASSERT_EQ(written.size(), 1u);
            EXPECT_EQ(woudc::read(readFile(outDir + "/" + written[0])).problem, "");
            const std::string end = std::string(c.fileEnd);
            const std::string prefix = end.substr(0, end.find("%s"));
            const std::string suffix = end.substr(end.find("%s") + 2);
            EXPECT_NE(written[0].find(prefix), std::string::npos) << written[0];
            EXPECT_TRUE(written[0].ends_with(suffix)) << written[0];
        }
    }
}

// An archive file replaces neither an input of the run nor another flight's
// archive file: two flights of the same day and sonde into one folder, and a
// settings file that has an archive file's name.
TEST(WoudcExport, BatchReplacesNoInputAndNoOtherExport)
{
    ScratchDir dir("WoudcClaims");
    const FixedProcessingTime time("1781049600");
    sondesim::Options o;
    o.seed = 7;
    std::string error;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("a/flight"), error)) << error;
    o.surfaceOffset = 2.0; // another flight, the same day and sonde
    ASSERT_TRUE(sondesim::writeFlight(o, dir.file("b/other"), error)) << error;
    const std::string settings = dir.write("ozproc.ini", kStation);

    // The one flight alone: its file and that file's name.
    const std::string alone = dir.file("alone");
    std::filesystem::create_directories(alone);
    std::ostringstream out0, err0;
    ASSERT_EQ(runBatch({"--settings", settings, "--export", "woudc", "--out-dir", alone, dir.file("a/flight.raw")},
                       out0, err0),
              0)
        << err0.str();
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(alone))
        if (e.path().extension() == ".csv")
            name = e.path().filename().string();
    ASSERT_FALSE(name.empty());
    const std::string first = readFile(alone + "/" + name);

    const struct {
        const char* name;
        bool settingsNamedLikeTheFile;
        std::vector<std::string> flights;
        const char* message;
        const char* refused; // the flight that exports nothing, so has no provenance file
    } cases[] = {
        {"two flights, one folder", false, {"a/flight.raw", "b/other.raw"}, "is already the export of", "other"},
        {"settings of the archive file's name", true, {"a/flight.raw"}, "an input of this run", "flight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outDir = dir.file(std::string("out-") + std::to_string(&c - cases));
        std::filesystem::create_directories(outDir);
        std::string ini = settings;
        if (c.settingsNamedLikeTheFile) {
            ini = outDir + "/" + name;
            std::ofstream(ini, std::ios::binary) << kStation;
        }
        std::vector<std::string> args = {"--settings", ini, "--export", "woudc", "--out-dir", outDir};
        for (const std::string& f : c.flights)
            args.push_back(dir.file(f));
        std::ostringstream out, err;
        EXPECT_EQ(runBatch(args, out, err), kBatchUsageOrLoad);
        EXPECT_NE(err.str().find(outDir + "/" + name + ": Not exported: the file "), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        // What was there stays: the first flight's file, or the settings.
        EXPECT_EQ(readFile(outDir + "/" + name), c.settingsNamedLikeTheFile ? std::string(kStation) : first);
        EXPECT_FALSE(std::filesystem::exists(outDir + "/" + c.refused + ".provenance"));
    }
}

// How the file was made, as comment lines before its first table: the time
// (the date of the data generation too), the inputs and their SHA-256, the
// tropopauses and the quality flags counted; the same time makes the same file.
TEST(WoudcExport, ProvenanceCommentsBeforeTheTables)
{
    ScratchDir dir("WoudcProvenance");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const struct {
        const char* seconds;
        const char* utc;
    } times[] = {{"1781049600", "2026-06-10T00:00:00Z"}, {"1781135999", "2026-06-10T23:59:59Z"}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.utc);
        const FixedProcessingTime time(t.seconds);
        const ArchiveRun a = archiveRun(dir, base + ".raw", "");
        const std::string& text = a.text;
        EXPECT_TRUE(text == archiveRun(dir, base + ".raw", "").text);
        const auto all = lines(text);
        std::size_t first = 0;
        while (first < all.size() && !all[first].empty() && all[first][0] == '*')
            ++first;
        ASSERT_GT(first, 10u);
        ASSERT_LT(first + 1, all.size());
        EXPECT_EQ(all[0], "* [program]");
        EXPECT_EQ(all[first], "");
        EXPECT_EQ(all[first + 1], "#CONTENT");
        const std::vector<std::string> comments(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(first));
        const auto has = [&](const std::string& line) {
            return std::find(comments.begin(), comments.end(), line) != comments.end();
        };
        EXPECT_TRUE(has(std::string("* processedUtc = ") + t.utc));
        EXPECT_TRUE(has("* raw = " + base + ".raw"));
        EXPECT_TRUE(has("* rawSha256 = " + sha256OfFile(base + ".raw")));
        EXPECT_TRUE(has("* settingsSha256 = " + sha256OfFile(a.settings)));
        EXPECT_TRUE(has("* [import]"));
        // The flight's derived values travel with the archive file.
        EXPECT_TRUE(has("* [tropopause]"));
        EXPECT_TRUE(std::any_of(comments.begin(), comments.end(),
                                [](const std::string& l) { return l.rfind("* thermal1 = ", 0) == 0; }));
        EXPECT_TRUE(has("* [quality]"));
        const woudc::File f = woudc::read(text);
        ASSERT_EQ(f.problem, "");
        EXPECT_EQ(f.table("DATA_GENERATION")->value(0, "Date"), std::string(t.utc).substr(0, 10));
    }
}

// The profile is rescaled to the reference column only when asked (the batch
// flag or the settings key) and a reference is given: O3PartialPressure times
// the factor, which the format writes positive when applied and negative when
// only calculated; CorrectionCode keeps naming the residual's algorithm.
TEST(WoudcExport, ProfileRescaledToTheReferenceOnlyWhenAsked)
{
    ScratchDir dir("WoudcRescale");
    const FixedProcessingTime time("1781049600");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto run = [&](const std::string& settingsExtra, const std::vector<std::string>& extra) {
        return archiveRun(dir, base + ".raw", settingsExtra, extra).text;
    };
    const auto tables = [](const std::string& text) { return text.substr(text.find("#CONTENT")); };
    const struct {
        const char* name;
        const char* settings;
        std::vector<std::string> args;
        bool rescaled;
    } cases[] = {
        {"reference alone", "", {"--reference-total", "320"}, false},
        {"settings key no", "rescaleToReference=no\n", {"--reference-total", "320"}, false},
        {"the flag", "", {"--reference-total", "320", "--rescale-to-reference"}, true},
        {"the flag, form 1", "", {"--reference-total", "320", "--rescale-to-reference", "--woudc-form", "1"}, true},
        {"settings key", "rescaleToReference=yes\n", {"--reference-total", "320"}, true},
        {"settings key without a reference", "rescaleToReference=yes\n", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool form1 = std::find(c.args.begin(), c.args.end(), "1") != c.args.end();
        const std::string baseline =
            run("", form1 ? std::vector<std::string>{"--woudc-form", "1"} : std::vector<std::string>{});
        const std::string text = run(c.settings, c.args);
        const woudc::File plain = woudc::read(baseline);
        const woudc::File f = woudc::read(text);
        ASSERT_EQ(f.problem, "");
        ASSERT_EQ(plain.problem, "");
        const woudc::Table& summary = *f.table("FLIGHT_SUMMARY");
        EXPECT_EQ(summary.value(0, "CorrectionCode"), "2");
        const bool reference = !c.args.empty();
        if (!form1 && reference) {
            const std::string factorText = summary.value(0, "NormalizationFactor");
            EXPECT_EQ(factorText[0] == '-', !c.rescaled) << factorText;
        }
        const auto all = lines(text);
        const auto has = [&](const std::string& line) { return std::find(all.begin(), all.end(), line) != all.end(); };
        EXPECT_EQ(has("* profileRescaled = yes"), c.rescaled);
        // The file says why its profile integrates to more than IntegratedO3.
        EXPECT_EQ(text.find("\r\n* The profile's O3PartialPressure is multiplied by the normalisation factor") !=
                      std::string::npos,
                  c.rescaled);
        EXPECT_EQ(has("* profileRescaled = no"), reference && !c.rescaled);
        if (!reference) {
            EXPECT_TRUE(tables(text) == tables(baseline));
        }
        const double factor = 320.0 / std::atof(summary.value(0, "SondeTotalO3").c_str());
        const woudc::Table& profile = *f.table("PROFILE");
        const woudc::Table& unscaled = *plain.table("PROFILE");
        ASSERT_EQ(profile.rows.size(), unscaled.rows.size());
        for (std::size_t r = 0; r < profile.rows.size(); ++r) {
            const double before = std::atof(unscaled.value(r, "O3PartialPressure").c_str());
            const double after = std::atof(profile.value(r, "O3PartialPressure").c_str());
            if (c.rescaled)
                ASSERT_NEAR(after, before * factor, 0.0006 + before * factor * 3e-4) << "row " << r;
            else
                ASSERT_EQ(profile.value(r, "O3PartialPressure"), unscaled.value(r, "O3PartialPressure")) << r;
        }
        const double integrated = std::atof(summary.value(0, "IntegratedO3").c_str());
        EXPECT_EQ(summary.value(0, "IntegratedO3"), plain.table("FLIGHT_SUMMARY")->value(0, "IntegratedO3"));
        const double expected = c.rescaled ? integrated * factor : integrated;
        EXPECT_NEAR(profileColumn(profile), expected, expected * 0.01);
    }
    std::ostringstream out, err;
    EXPECT_EQ(runBatch({"--export", "woudc", "--rescale-to-reference", base + ".raw"}, out, err), kBatchUsageOrLoad);
    EXPECT_NE(err.str().find("--rescale-to-reference needs --reference-total"), std::string::npos) << err.str();
}

// CorrectionCode is the archive's code of the residual's algorithm.
TEST(WoudcExport, CorrectionCodeNamesTheResidualMethod)
{
    ScratchDir dir("WoudcCorrectionCode");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string band = "[40n-50n]\r\nP Jan\r\n5 1 1 1 1 1 40 1 1 1 1 1 1 0\r\n10 1 1 1 1 1 60 1 1 1 1 1 1 0\r\n";
    const std::string table = dir.write("residual.toz", band);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* code;
    } cases[] = {
        {"constant mixing ratio at burst", {"--residual", "cmr"}, "2"},
        {"the station's table", {"--residual", "table:" + table}, "99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const woudc::File f = woudc::read(archiveRun(dir, base + ".raw", "", c.args).text);
        ASSERT_EQ(f.problem, "");
        EXPECT_EQ(f.table("FLIGHT_SUMMARY")->value(0, "CorrectionCode"), c.code);
    }
}

// The descent, when the settings ask for it, follows the profile in a table of
// the rows left out of it; the profile itself stays as it was. Form 1 has no
// such table: its file is the one without the descent, and the run says so.
TEST(WoudcExport, DescentOnlyWhenTheSettingsAskForIt)
{
    ScratchDir dir("WoudcDescent");
    const FixedProcessingTime time("1781049600");
    const std::string base = writeDemoFlight(dir, 30.0);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto run = [&](const std::string& settingsExtra, const char* form) {
        return archiveRun(dir, base + ".raw", settingsExtra, {"--woudc-form", form});
    };
    const auto tables = [](const std::string& text) { return text.substr(text.find("#CONTENT")); };
    for (const char* form : {"1", "2"}) {
        SCOPED_TRACE(std::string("form ") + form);
        const std::string plain = run("", form).text;
        EXPECT_TRUE(tables(run("descent=no\n", form).text) == tables(plain));
        EXPECT_EQ(plain.find("#DESELECTED_DATA"), std::string::npos);
        const ArchiveRun asked = run("descent=yes\n", form);
        const std::string& text = asked.text;
        const woudc::File f = woudc::read(text);
        ASSERT_EQ(f.problem, "");
        if (std::string(form) == "1") {
            EXPECT_TRUE(tables(text) == tables(plain));
            EXPECT_NE(asked.err.find("warning: Form 1 has no table for the descent"), std::string::npos) << asked.err;
            continue;
        }
        EXPECT_EQ(asked.err, "");
        // Up to the new table the file is the one without it.
        const std::size_t at = tables(text).find("\r\n#DESELECTED_DATA\r\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(tables(text).substr(0, at) == tables(plain));
        const woudc::Table& profile = *f.table("PROFILE");
        const woudc::Table& descent = *f.table("DESELECTED_DATA");
        EXPECT_EQ(descent.fields, profile.fields);
        ASSERT_GT(descent.rows.size(), 10u);
        const double burstDuration = std::atof(profile.value(profile.rows.size() - 1, "Duration").c_str());
        double previous = burstDuration;
        for (std::size_t r = 0; r < descent.rows.size(); ++r) {
            const double d = std::atof(descent.value(r, "Duration").c_str());
            ASSERT_GT(d, previous) << "row " << r;
            previous = d;
            EXPECT_EQ(descent.value(r, "LevelCode"), "");
        }
        // The balloon falls: the pressure grows from the burst's.
        const double burstPressure = std::atof(profile.value(profile.rows.size() - 1, "Pressure").c_str());
        EXPECT_GT(std::atof(descent.value(descent.rows.size() - 1, "Pressure").c_str()), burstPressure * 5);
    }
}

// A station value written by the settings editor reads back as it was, each
// key of the section, the other sections untouched.
TEST(WoudcExport, StationValuesReadBackAsWritten)
{
    ScratchDir dir("WoudcStationValues");
    const std::string ini = dir.write("ozproc.ini", "[pref]\nshowAll=no\n[woudc]\nagency=old\n");
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"plain", "plain"},           {" blanks at the ends ", " blanks at the ends "},
        {"semi;colon", "semi;colon"}, {"a=b, c", "a=b, c"},
        {"two\nlines", "two lines"},  {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        for (const MetadataKey& key : metadataKeys()) {
            SCOPED_TRACE(key.name);
            FlightMetadata m;
            m.*key.field = c.written;
            ASSERT_TRUE(writeFlightMetadata(m, ini));
            const FlightMetadata back = readFlightMetadata(ini, "");
            EXPECT_EQ(back.*key.field, c.read);
            for (const MetadataKey& other : metadataKeys()) {
                if (other.field != key.field) {
                    EXPECT_EQ(back.*other.field, "") << other.name;
                }
            }
        }
    }
    EXPECT_NE(readFile(ini).find("[pref]\nshowAll=no\n"), std::string::npos);
}

// The data version: the run's --woudc-version, else the settings' [woudc]
// version, else 1.0; the file and the provenance beside it say which.
TEST(WoudcExport, VersionFromTheRunOrTheSettings)
{
    ScratchDir dir("WoudcVersion");
    const FixedProcessingTime time("1781049600");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const struct {
        const char* name;
        const char* settings;
        std::vector<std::string> args;
        const char* version;
    } cases[] = {
        {"first submission", "", {}, "1.0"},
        {"the settings", "version=1.2\n", {}, "1.2"},
        {"a resubmission", "", {"--woudc-version", "1.1"}, "1.1"},
        {"the run over the settings", "version=1.2\n", {"--woudc-version", "2.0"}, "2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ArchiveRun run = archiveRun(dir, base + ".raw", c.settings, c.args);
        const woudc::File f = woudc::read(run.text);
        ASSERT_EQ(f.problem, "");
        EXPECT_EQ(f.table("DATA_GENERATION")->value(0, "Version"), c.version);
        EXPECT_NE(run.text.find(std::string("\r\n* woudcVersion = ") + c.version + "\r\n"), std::string::npos);
        EXPECT_NE(readFile(run.folder + "/flight.provenance").find(std::string("\nwoudcVersion=") + c.version + "\n"),
                  std::string::npos);
    }
    const struct {
        const char* name;
        const char* settings;
        std::vector<std::string> args;
        const char* message;
    } refused[] = {
        {"no minor", "", {"--woudc-version", "1"}, "--woudc-version takes major.minor"},
        {"not a number", "", {"--woudc-version", "v1.1"}, "--woudc-version takes major.minor"},
        {"the settings' is no version", "version=one\n", {}, "'one' is not of the form major.minor"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string outDir = dir.file(std::string("refused-") + std::to_string(&c - refused));
        std::filesystem::create_directories(outDir);
        const std::string ini = dir.write("refused.ini", std::string(kStation) + c.settings);
        std::vector<std::string> args = {"--settings", ini, "--export", "woudc", "--out-dir", outDir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(base + ".raw");
        std::ostringstream out, err;
        EXPECT_EQ(runBatch(args, out, err), kBatchUsageOrLoad);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        bool csv = false;
        for (const auto& e : std::filesystem::directory_iterator(outDir))
            csv = csv || e.path().extension() == ".csv";
        EXPECT_FALSE(csv);
    }
}

// Station values from outside the program (settings, the flight's .meta, the
// command line) make no table and no comment: a value with a comma or a quote
// is quoted and reads back as written, "#" and "*" stay text, a value that is
// not UTF-8 or too long is mended on a character boundary, and the run says so.
TEST(WoudcExport, HostileMetadataMakesNoTableOrComment)
{
    ScratchDir dir("WoudcHostile");
    const FixedProcessingTime time("1781049600");
    const std::string base = writeDemoFlight(dir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "\xC3\xA9"; // 300 bytes of e-acute
    dir.write("flight.meta", "[woudc]\n"
                             "scientificAuthority=Hamilton, William \"Bill\"\n"
                             "radiosondeMaker=#PROFILE\n"
                             "radiosondeModel=*RS41\n"
                             "groundEquipment=x,#DESELECTED_DATA\n"
                             "gawId=A\xFF"
                             "B\n"
                             "platformName=" +
                                 longName + "\n");
    const struct {
        const char* form;
        std::vector<std::string> tables;
    } cases[] = {
        {"2",
         {"CONTENT", "DATA_GENERATION", "FLIGHT_SUMMARY", "INSTRUMENT", "LOCATION", "OZONE_REFERENCE", "PLATFORM",
          "PREFLIGHT_SUMMARY", "PROFILE", "RADIOSONDE", "SAMPLING_METHOD", "TIMESTAMP"}},
        {"1",
         {"AUXILIARY_DATA", "CONTENT", "DATA_GENERATION", "FLIGHT_SUMMARY", "INSTRUMENT", "LOCATION", "PLATFORM",
          "PROFILE", "TIMESTAMP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("form ") + c.form);
        const ArchiveRun run =
            archiveRun(dir, base + ".raw", "",
                       {"--woudc-form", c.form, "--reference-total", "320", "--reference-instrument", "#Dobson 131"});
        EXPECT_EQ(validUtf8(run.text), run.text);
        const woudc::File f = woudc::read(run.text);
        ASSERT_EQ(f.problem, "");
        std::vector<std::string> tables;
        for (const auto& [name, count] : f.occurrences) {
            tables.push_back(name);
            EXPECT_EQ(count, 1) << name;
        }
        EXPECT_EQ(tables, c.tables);
        EXPECT_EQ(f.table("DATA_GENERATION")->value(0, "ScientificAuthority"), "Hamilton, William \"Bill\"");
        const std::string name = f.table("PLATFORM")->value(0, "Name");
        EXPECT_EQ(name.size(), 254u);
        EXPECT_EQ(longName.rfind(name, 0), 0u);
        EXPECT_EQ(f.table("PLATFORM")->value(0, "GAW_ID"), std::string("A") + kReplacementCharacter + "B");
        EXPECT_NE(run.err.find("PLATFORM.Name: cut to 254 bytes"), std::string::npos) << run.err;
        if (std::string(c.form) == "2") {
            EXPECT_EQ(f.table("RADIOSONDE")->value(0, "Manufacturer"), "#PROFILE");
            EXPECT_EQ(f.table("OZONE_REFERENCE")->value(0, "Name"), "#Dobson");
            EXPECT_EQ(f.table("SAMPLING_METHOD")->value(0, "GroundEquipment"), "x, #DESELECTED_DATA");
        } else {
            EXPECT_EQ(f.table("AUXILIARY_DATA")->value(0, "MeteoSonde"), "RS41");
            EXPECT_EQ(f.table("FLIGHT_SUMMARY")->value(0, "Instrument"), "#Dobson");
        }
    }
}

// The modern mode's file carries the backgrounds, solution and method the
// computation used (the .meta's), the classic one the configuration's single
// background at the launch site; both the sonde's solution where the .meta
// gives it.
TEST(WoudcExport, BackgroundFieldsFromWhatTheComputationUsed)
{
    ScratchDir dir("WoudcBackgrounds");
    sondesim::Options o;
    o.seed = 3;
    o.cellResponse = true; // writes the modern inputs into flight.meta
    const std::string base = dir.file("flight");
    std::string error;
    ASSERT_TRUE(sondesim::writeFlight(o, base, error)) << error;
    const std::string meta = base + ".meta";
    const auto metaValue = [&](const char* key) {
        return ProfileReadString(sondeMetadataSection(0), key, "", 256, meta);
    };
    const auto same = [](const std::string& written, const std::string& given) {
        double a = 0.0;
        double b = 0.0;
        return woudc::parseNumber(written, a) && woudc::parseNumber(given, b) && std::abs(a - b) < 5e-5;
    };
    const woudc::File modern = woudc::read(archiveRun(dir, base + ".raw", "", {"--processing", "gaw268"}).text);
    ASSERT_EQ(modern.problem, "");
    const woudc::Table& pre = *modern.table("PREFLIGHT_SUMMARY");
    for (const char* key : {"ib0", "ib1", "ib2"}) {
        SCOPED_TRACE(key);
        const std::string field = std::string(key) == "ib0" ? "Ib0" : key;
        EXPECT_TRUE(same(pre.value(0, field), metaValue(key))) << pre.value(0, field) << " " << metaValue(key);
    }
    EXPECT_EQ(pre.value(0, "SolutionType"), metaValue("solutionType"));
    EXPECT_TRUE(same(pre.value(0, "SolutionVolume"), metaValue("solutionVolume")));
    EXPECT_NE(modern.table("FLIGHT_SUMMARY")->value(0, "BackgroundCorrection").find(kProcessingGaw268),
              std::string::npos);
    ASSERT_NE(modern.table("PROFILE_UNCERTAINTY"), nullptr);

    const woudc::File classic = woudc::read(archiveRun(dir, base + ".raw", "", {"--processing", "classic"}).text);
    ASSERT_EQ(classic.problem, "");
    const woudc::Table& cpre = *classic.table("PREFLIGHT_SUMMARY");
    // The sonde's own solution from the .meta over the station's SST1.0.
    EXPECT_EQ(cpre.value(0, "SolutionType"), "SST0.5");
    EXPECT_EQ(cpre.value(0, "Ib0"), "");
    EXPECT_EQ(cpre.value(0, "ib1"), "");
    const std::string bkg = ProfileReadString("ozonesonde#1", "bkg", "", 256, base + ".cfg");
    EXPECT_TRUE(same(cpre.value(0, "ib2"), bkg)) << cpre.value(0, "ib2") << " " << bkg;
    EXPECT_EQ(classic.table("FLIGHT_SUMMARY")->value(0, "BackgroundCorrection").find(kProcessingGaw268),
              std::string::npos);
}

// The test reader itself: it refuses what the archive refuses or misreads.
TEST(WoudcReader, RefusesWhatTheArchiveRefuses)
{
    const std::string valid = "* made by hand\n"
                              "\n#CONTENT\nClass,Category,Level,Form\nWOUDC,OzoneSonde,1.0,2\n"
                              "\n#DATA_GENERATION\nDate,Agency,Version,ScientificAuthority\n"
                              "2026-12-16,SMNA,1.0,\"Hamilton, William\"\n"
                              "\n#PLATFORM\nType,ID,Name,Country,GAW_ID\nSTN,213,Arenosillo,ESP,ARN\n"
                              "\n#INSTRUMENT\nName,Model,Number\nECC,6A,2Z1\n"
                              "\n#LOCATION\nLatitude,Longitude,Height\n37.1,-6.7,41\n"
                              "\n#TIMESTAMP\nUTCOffset,Date,Time\n+00:00:00,2026-12-16,11:00:00\n"
                              "\n#FLIGHT_SUMMARY\nIntegratedO3,CorrectionCode,SondeTotalO3,NormalizationFactor,"
                              "BackgroundCorrection,SampleTemperatureType\n280.1,2,310.2,,Constant,Pump\n"
                              "\n#PROFILE\nDuration,Pressure,O3PartialPressure,Temperature,WindSpeed,WindDirection,"
                              "LevelCode,GPHeight,RelativeHumidity,SampleTemperature,SondeCurrent,PumpMotorCurrent,"
                              "PumpMotorVoltage,Latitude,Longitude,Height\n"
                              "0,1010.00,3.100,15.00,,,2,41.0,60.0,25.0,0.900,60,16.0,37.10000,-6.70000,41.0\n";
    const struct {
        const char* name;
        const char* from;
        const char* to;
        const char* problem; // empty: read
    } cases[] = {
        {"as written", "", "", ""},
        {"a comma, quoted", "\"Hamilton, William\"", "\"Hamilton, \"\"Bill\"\"\"", ""},
        {"a forged table in a value", "Arenosillo", "\"#PROFILE\"", "a table name inside a line"},
        {"a forged table after a comma", "Arenosillo", "x,#DESELECTED_DATA", "a table name inside a line"},
        {"a forged comment", "STN,213", "S*TN,213", "the archive reads it as a comment"},
        {"a table the archive does not define", "\n#PROFILE\n", "\n#NOT_A_TABLE\nA\n1\n\n#PROFILE\n",
         "excess table NOT_A_TABLE"},
        {"the descent in Form 1", "WOUDC,OzoneSonde,1.0,2\n", "WOUDC,OzoneSonde,1.0,1\n\n#DESELECTED_DATA\nDuration\n",
         "excess table DESELECTED_DATA: Form 1 does not define it"},
        {"a table twice", "\n#INSTRUMENT\n", "\n#LOCATION\nLatitude,Longitude\n1,2\n\n#INSTRUMENT\n",
         "LOCATION occurs 2 times"},
        {"a required table missing", "\n#TIMESTAMP\nUTCOffset,Date,Time\n+00:00:00,2026-12-16,11:00:00\n", "",
         "missing table TIMESTAMP"},
        {"profile columns in another order", "PumpMotorCurrent,PumpMotorVoltage,Latitude,Longitude",
         "Latitude,Longitude,PumpMotorCurrent,PumpMotorVoltage", "out of order"},
        {"a field the archive does not define", "Class,Category,Level,Form", "Class,Category,Level,Form,Colour",
         "does not define: Colour"},
        {"a required field missing", "Type,ID,Name,Country,GAW_ID", "Type,ID,Country,GAW_ID",
         "lacks its required field Name"},
        {"a row longer than its fields", "Constant,Pump\n", "Constant,Pump,x\n", "has 7 values for 6 fields"},
        {"a version not major.minor", "SMNA,1.0,", "SMNA,1,", "Version is not of its type"},
        {"a number that is not one", "280.1,2", "280.1 DU,2", "IntegratedO3 is not of its type"},
        {"a time not hh:mm:ss", "11:00:00", "11h", "Time is not of its type"},
        {"a blank required value", "WOUDC,OzoneSonde,1.0,2\n", "WOUDC,,1.0,2\n", "CONTENT.Category is blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = valid;
        if (*c.from) {
            const std::size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, std::string(c.from).size(), c.to);
        }
        const woudc::File f = woudc::read(text);
        if (*c.problem == '\0') {
            EXPECT_EQ(f.problem, "");
        } else {
            EXPECT_NE(f.problem.find(c.problem), std::string::npos) << f.problem;
        }
    }
    EXPECT_EQ(woudc::read(valid).table("DATA_GENERATION")->value(0, "ScientificAuthority"), "Hamilton, William");
}

// Real soundings turned into flights: the same agreement.
TEST(WoudcExport, RealSoundingsAgreeWithSummaryAndOzoneExport)
{
    const struct {
        const char* file;
        double lat, lon;
    } soundings[] = {{"reunion_20141210.csv", -21.06, 55.48},
                     {"ushuaia_20151021.csv", -54.85, -68.31},
                     {"boulder_20170609.csv", 39.95, -105.20},
                     {"lerwick_20140101.csv", 60.14, -1.19}};
    for (const auto& s : soundings) {
        SCOPED_TRACE(s.file);
        std::vector<realdata::Level> levels;
        std::string error;
        ASSERT_TRUE(realdata::readSounding(std::string(OZ_REALDATA_DIR) + "/" + s.file, levels, error)) << error;
        ScratchDir dir(std::string("WoudcReal_") + s.file);
        const std::string base = dir.file("sounding");
        ASSERT_TRUE(realdata::writeSoundingFlight(levels, s.lat, s.lon, base, 1.0, error)) << error;
        checkArchiveFiles(dir, base, 2, 1, false);
    }
}

} // namespace oz

#endif
