#include "Provenance.h"

#include "Gaw268Profile.h"
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AscentProfile.h"
#include "CorrectionTable.h"
#include "Export.h"
#include "FlightMetadata.h"
#include "Gaw268Profile.h"
#include "K4.h"
#include "LevelFlags.h"
#include "TextFormat.h"
#include "WholeFile.h"

namespace oz {

namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 fed piece by piece; finish() is empty after any failure.
class Sha256 {
public:
    Sha256() : m_ctx(EVP_MD_CTX_new()) { m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr) == 1; }

    void update(const char* data, std::size_t n) { m_ok = m_ok && EVP_DigestUpdate(m_ctx.get(), data, n) == 1; }

    [[nodiscard]] std::string finish()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), md, &length) != 1)
            return {};
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text += kDigits[md[i] >> 4];
            text += kDigits[md[i] & 0xF];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> m_ctx;
    bool m_ok = false;
};

std::string yesNo(bool value)
{
    return value ? "yes" : "no";
}

// One line per value: a newline in a name would start a key of its own.
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return text;
}

void addTable(ProvenanceSection& s, const std::string& key, const CorrectionTable& t)
{
    s.keys.emplace_back(key, t.name);
    s.keys.emplace_back(key + "Rows", std::to_string(t.count));
    std::string rows;
    for (std::size_t i = 0; i < t.count; ++i) {
        if (!rows.empty())
            rows += "; ";
        rows += formatC("%g %g", t.pressure[i], t.factor[i]);
    }
    s.keys.emplace_back(key + "Values", rows);
}

std::string lineList(const ImportReport::Tally& t)
{
    std::string text;
    for (std::uint64_t line : t.lines)
        text += (text.empty() ? "" : " ") + std::to_string(line);
    return text;
}

} // namespace

std::string sha256Hex(const std::string& bytes)
{
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.finish();
}

std::string sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    Sha256 sha;
    std::array<char, 65536> buffer{};
    while (in) {
        in.read(buffer.data(), buffer.size());
        sha.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        return {};
    return sha.finish();
}

std::string provenanceTimeNow()
{
    std::time_t now = std::time(nullptr);
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed && *fixed) {
        char* end = nullptr;
        const long long seconds = std::strtoll(fixed, &end, 10);
        if (*end == '\0' && seconds >= 0)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm t{};
    gmtime_r(&now, &t);
    return formatC("%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                   t.tm_sec);
}

ProvenanceRun flightProvenanceRun(const K4& k4, const std::string& rawPath, const std::string& configPath,
                                  const std::string& settingsPath)
{
    ProvenanceRun run;
    run.inputs = {{"raw", rawPath}, {"config", configPath}, {"settings", settingsPath}};
    if (k4.residualByTable)
        run.inputs.push_back({"residualTable", k4.residualTablePath});
    std::error_code ec;
    if (const std::string meta = metadataSidecarPath(configPath); std::filesystem::exists(meta, ec))
        run.inputs.push_back({"metadata", meta});
    return run;
}

std::vector<ProvenanceSection> buildProvenance(const K4& k4, const ProvenanceRun& run)
{
    std::vector<ProvenanceSection> out;

    ProvenanceSection program{"program", {}};
    program.keys.emplace_back("name", run.program);
    program.keys.emplace_back("version", run.version.empty() ? std::string(kExportVersion) : run.version);
    program.keys.emplace_back("processedUtc", run.processedUtc);
    if (!run.woudcVersion.empty())
        program.keys.emplace_back("woudcVersion", run.woudcVersion);
    out.push_back(std::move(program));

    ProvenanceSection inputs{"inputs", {}};
    for (const ProvenanceInput& in : run.inputs) {
        inputs.keys.emplace_back(in.role, oneLine(in.path));
        std::error_code ec;
        const std::string hash = sha256OfFile(in.path);
        inputs.keys.emplace_back(in.role + "Sha256", !hash.empty()                          ? hash
                                                     : std::filesystem::exists(in.path, ec) ? "unreadable"
                                                                                            : "missing");
    }
    out.push_back(std::move(inputs));

    ProvenanceSection settings{"settings", {}};
    settings.keys.emplace_back("filterTimeConstant", formatC("%1.1f", k4.filterTimeConstant));
    settings.keys.emplace_back("endPressure", k4.endPressure > 0.0 ? formatC("%1.2f", k4.endPressure) : "none");
    settings.keys.emplace_back("endAltitude", k4.endAltitude > 0.0 ? formatC("%1.1f", k4.endAltitude) : "none");
    settings.keys.emplace_back("launchBy", k4.launchByGps ? "GPS" : "PTU");
    settings.keys.emplace_back("launchAscentRate", formatC("%1.1f", k4.launchAscentRate));
    settings.keys.emplace_back("processing", processingModeName(k4.processing));
    if (isModernProcessing(k4.processing)) {
        // Which of the published tables and choices made each ozonesonde's values.
        const Gaw268::Method method = processingMethod(k4.processing);
        if (method == Gaw268::Method::Conventional)
            settings.keys.emplace_back("background",
                                       k4.gawParameters.background == Gaw268::Background::Ib2 ? "ib2" : "ib0");
        for (unsigned k = 0; k < 4; ++k) {
            if (!k4.gawInputsLoaded[k])
                continue;
            const Gaw268::SondeInputs& in = k4.gawInputs[k];
            std::string used =
                formatC("%s %s, pump efficiency %s", Gaw268::makerName(in.maker), Gaw268::solutionName(in.solution),
                        Gaw268::pumpTableName(Gaw268::pumpTableFor(method, in.maker)));
            if (method == Gaw268::Method::Trc)
                used += formatC(", beta %g, calibration R(p) %g%+g log10 p",
                                Gaw268::beta(k4.gawParameters, in.maker, in.solution),
                                Gaw268::calibrationFunction(k4.gawParameters, in.maker, in.solution, 1.0),
                                Gaw268::calibrationFunction(k4.gawParameters, in.maker, in.solution, 10.0) -
                                    Gaw268::calibrationFunction(k4.gawParameters, in.maker, in.solution, 1.0));
            else
                used += Gaw268::isStandardPairing(in.maker, in.solution) ? ", standard pairing"
                                                                         : ", transfer to the standard pairing";
            settings.keys.emplace_back(formatC("ozonesonde%u", k + 1), used);
        }
    }
    out.push_back(std::move(settings));

    ProvenanceSection tables{"tables", {}};
    addTable(tables, "background", k4.config.backgroundTable);
    addTable(tables, "efficiency", k4.config.efficiencyTable);
    out.push_back(std::move(tables));

    ProvenanceSection residual{"residual", {}};
    residual.keys.emplace_back("method", k4.residualByTable ? "TABLE" : "CMR");
    residual.keys.emplace_back("table", k4.residualByTable ? oneLine(k4.residualTablePath) : "");
    if (k4.residualByTable && k4.residualBandEnd > 0.0)
        residual.keys.emplace_back("bandEndsAt", formatC("%1.1f", k4.residualBandEnd));
    out.push_back(std::move(residual));

    const FlightConfig& c = k4.config;
    ProvenanceSection surface{"surface", {}};
    surface.keys.emplace_back("row", k4.useStandardSurface ? "standard" : "surface");
    surface.keys.emplace_back("pressure",
                              formatC("%1.2f", k4.useStandardSurface ? c.standardPressure : c.surfacePressure));
    surface.keys.emplace_back("temperature",
                              formatC("%1.1f", k4.useStandardSurface ? c.standardTemperature : c.surfaceTemperature));
    surface.keys.emplace_back("humidity",
                              formatC("%1.1f", k4.useStandardSurface ? c.standardHumidity : c.surfaceHumidity));
    surface.keys.emplace_back("offsets",
                              formatC("%1.2f %1.1f %1.1f", k4.pressureOffset, k4.temperatureOffset, k4.humidityOffset));
    surface.keys.emplace_back("replacedByMeasured", yesNo(run.surfaceReplaced));
    out.push_back(std::move(surface));

    ProvenanceSection import{"import", {}};
    import.keys.emplace_back("skippedLines", std::to_string(k4.importReport.skippedLines()));
    import.keys.emplace_back("spikes", std::to_string(k4.importReport[ImportSkip::PressureSpike].count));
    import.keys.emplace_back("spikeLines", lineList(k4.importReport[ImportSkip::PressureSpike]));
    import.keys.emplace_back("report", importReportText(k4.importReport));
    out.push_back(std::move(import));

    ProvenanceSection tropopause{"tropopause", {}};
    const FlightTropopauses found = findTropopauses(k4);
    const auto level = [](const TropopauseLevel& l) {
        return l.found ? formatC("%1.1f hPa, %1.0f m, %1.1f C", l.pressure, l.height, l.temperature)
                       : std::string("none found");
    };
    tropopause.keys.emplace_back("thermal1", level(found.thermal.first));
    tropopause.keys.emplace_back("thermal2", level(found.thermal.second));
    for (std::size_t k = 0; k < c.ozonesondes.size(); ++k) {
        if (!c.ozonesondes[k].serial.empty())
            tropopause.keys.emplace_back("ozone" + std::to_string(k + 1), level(found.ozone[k]));
    }
    out.push_back(std::move(tropopause));

    ProvenanceSection quality{"quality", {}};
    const QualityCounts counts = countQualityFlags(k4);
    quality.keys.emplace_back("ozoneLevels", std::to_string(counts.levels));
    quality.keys.emplace_back("flagged", std::to_string(counts.flagged));
    for (std::size_t i = 0; i < kQualityFlags.size(); ++i)
        quality.keys.emplace_back(kQualityFlags[i].key, std::to_string(counts.perFlag[i]));
    out.push_back(std::move(quality));

    if (k4.referenceTotal > 0.0) {
        ProvenanceSection reference{"reference", {}};
        reference.keys.emplace_back("total", formatC("%1.1f", k4.referenceTotal));
        reference.keys.emplace_back("instrument", oneLine(k4.referenceInstrument));
        for (std::size_t k = 0; k < c.ozonesondes.size(); ++k) {
            if (c.ozonesondes[k].serial.empty())
                continue;
            const double factor = normalisationFactor(k4, k);
            reference.keys.emplace_back("normalisationFactor" + std::to_string(k + 1),
                                        factor > 0.0 ? formatC("%1.3f", factor) : "none");
        }
        reference.keys.emplace_back("profileRescaled", yesNo(run.profileRescaled));
        out.push_back(std::move(reference));
    }
    return out;
}

std::string provenanceIni(const std::vector<ProvenanceSection>& sections)
{
    std::string text;
    for (const ProvenanceSection& s : sections) {
        if (!text.empty())
            text += "\n";
        text += "[" + s.name + "]\n";
        for (const auto& [key, value] : s.keys)
            text += key + "=" + value + "\n";
    }
    return text;
}

std::vector<std::string> provenanceComments(const std::vector<ProvenanceSection>& sections)
{
    std::vector<std::string> lines;
    for (const ProvenanceSection& s : sections) {
        lines.push_back("* [" + s.name + "]");
        for (const auto& [key, value] : s.keys)
            lines.push_back("* " + key + (value.empty() ? " =" : " = " + oneLine(value)));
    }
    return lines;
}

bool writeProvenanceFile(const std::vector<ProvenanceSection>& sections, const std::string& path)
{
    return writeWholeFile(path, provenanceIni(sections));
}

} // namespace oz
