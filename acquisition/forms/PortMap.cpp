#include "PortMap.h"

#include "DateTime.h"
#include "TextFormat.h"

#include <cctype>

namespace oz {

namespace {

std::string two(int v)
{
    return formatC("%02d", v);
}

bool startsWithCi(const std::string& s, std::size_t i, const char* token)
{
    for (std::size_t k = 0; token[k]; ++k) {
        if (i + k >= s.size() || std::tolower(static_cast<unsigned char>(s[i + k])) != token[k])
            return false;
    }
    return true;
}

} // namespace

std::string formatDatePicture(const std::string& picture, double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    std::string out;
    bool afterHour = false; // "mm" right after "hh" means minutes
    for (std::size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '"' || c == '\'') {
            const std::size_t end = picture.find(c, i + 1);
            const std::size_t stop = end == std::string::npos ? picture.size() : end;
            out.append(picture, i + 1, stop - i - 1);
            i = end == std::string::npos ? picture.size() : end + 1;
            continue;
        }
        if (startsWithCi(picture, i, "yyyy")) {
            out += formatC("%04d", f.year);
            i += 4;
        } else if (startsWithCi(picture, i, "yy")) {
            out += two(f.year % 100);
            i += 2;
        } else if (startsWithCi(picture, i, "mm")) {
            out += two(afterHour ? f.minute : f.month);
            afterHour = false;
            i += 2;
        } else if (startsWithCi(picture, i, "m")) {
            out += std::to_string(afterHour ? f.minute : f.month);
            afterHour = false;
            i += 1;
        } else if (startsWithCi(picture, i, "dd")) {
            out += two(f.day);
            i += 2;
        } else if (startsWithCi(picture, i, "d")) {
            out += std::to_string(f.day);
            i += 1;
        } else if (startsWithCi(picture, i, "hh")) {
            out += two(f.hour);
            afterHour = true;
            i += 2;
            continue;
        } else if (startsWithCi(picture, i, "h")) {
            out += std::to_string(f.hour);
            afterHour = true;
            i += 1;
            continue;
        } else if (startsWithCi(picture, i, "nn")) {
            out += two(f.minute);
            i += 2;
        } else if (startsWithCi(picture, i, "n")) {
            out += std::to_string(f.minute);
            i += 1;
        } else if (startsWithCi(picture, i, "ss")) {
            out += two(f.second);
            i += 2;
        } else if (startsWithCi(picture, i, "s")) {
            out += std::to_string(f.second);
            i += 1;
        } else if (startsWithCi(picture, i, "zzz")) {
            out += formatC("%03d", f.millisecond);
            i += 3;
        } else {
            out += c;
            i += 1;
            if (c != ':' && c != ' ')
                afterHour = false;
            continue;
        }
    }
    return out;
}

} // namespace oz
