// A flight configuration and a raw log through the whole post-processing: the
// input is the .cfg text, a NUL byte, then the raw log. Questions are answered
// Yes, as the batch front end does with --surface measured.

#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "K4.h"
#include "Preferences.h"
#include "ProcessUi.h"

using namespace oz;

namespace {

class YesUi final : public ProcessUi {
public:
    bool askYesNo(const std::string&, const std::string&) override { return true; }
    void showError(const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile cfgFile("process.cfg");
    static FuzzFile rawFile("process.raw");
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t cfgSize = nul ? static_cast<std::size_t>(nul - data) : size;
    const std::string& cfgPath = cfgFile.write(data, cfgSize);
    const std::string& rawPath = rawFile.write(nul ? nul + 1 : data + size, nul ? size - cfgSize - 1 : 0);

    for (const bool byGps : {false, true}) {
        K4 k4;
        PostPreferences prefs;
        prefs.launchByGps = byGps;
        prefs.endAtPressure = byGps;
        prefs.endPressureField = 5.0;
        prefs.filterField = byGps ? 10.0 : 0.0;
        applyPreferences(prefs, k4);
        k4.clearConfig();
        if (!k4.loadConfig(cfgPath))
            return 0;
        applyImportRules(k4);
        if (!k4.importRaw(rawPath))
            return 0;
        k4.filterTimeConstant = prefs.filterField;
        YesUi ui;
        (void)k4.process(ui);
        // A second run over the same import, as a re-compute in the window does.
        (void)k4.process(ui);
    }
    return 0;
}
