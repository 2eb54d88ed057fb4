// Arbitrary profile files through the profile reads. The first line names the
// section and key to look up ("section=key"); the whole input is the file.
// The reader that parses the file once must give what the one-key reads give.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "Numbers.h"
#include "ProfileFile.h"

using namespace oz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzFile file("profile.ini");
    const std::string& path = file.write(data, size);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view first = text.substr(0, text.find('\n'));
    const std::size_t eq = first.find('=');
    const std::string section(first.substr(0, eq == std::string_view::npos ? 0 : eq));
    const std::string key(eq == std::string_view::npos ? first : first.substr(eq + 1));

    for (const auto& [s, k] : {std::pair<std::string, std::string>{section, key},
                               {"o3", "port"},
                               {"pref", "residual_table"},
                               {"station", "name"},
                               {"", ""}}) {
        const ProfileReader reader(path);
        const std::int32_t i = ProfileReadInt(s, k, 7, path);
        const float f = ProfileReadFloat(s, k, 1.5f, path);
        (void)ProfileReadFloat(s, k, 1.5f, path, kFloatTextPost);
        const std::string t = ProfileReadString(s, k, "default", 256, path);
        (void)ProfileReadString(s, k, "default", 1, path);
        (void)ProfileReadString(s, k, "default", 0, path);
        const float g = reader.readFloat(s, k, 1.5f);
        if (reader.readInt(s, k, 7) != i || reader.readString(s, k, "default", 256) != t || (g != f && g == g)) {
            std::abort();
        }
    }
    (void)leadingInt(std::string(text.substr(0, 600)));
    (void)leadingDouble(std::string(text.substr(0, 600)));
    (void)wholeDecimal(text.substr(0, 600));
    (void)finiteDecimal(text.substr(0, 600));
    return 0;
}
