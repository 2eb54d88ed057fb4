#include "TrackFiles.h"

#include <cstdio>

#include "DateTime.h"
#include "TextFormat.h"
#include "Utf8.h"

namespace oz {

namespace {

std::string coordinates(const TrackFix& f)
{
    return formatC("%.6f,%.6f,%.1f", f.lon, f.lat, f.alt);
}

std::string markText(const char* what, const TrackMark& m)
{
    std::string text = what;
    if (m.where.time != 0.0)
        text += " " + isoTime(m.where.time);
    if (m.pressure > 0.0)
        text += formatC(", %.1f hPa", m.pressure);
    text += formatC(", %.0f m", m.where.alt);
    return text;
}

void kmlPlacemark(std::string& out, const char* name, const std::string& description, const TrackFix& where,
                  const char* style)
{
    out += "  <Placemark>\n";
    out += "    <name>" + xmlEscape(name) + "</name>\n";
    out += "    <description>" + xmlEscape(description) + "</description>\n";
    out += std::string("    <styleUrl>#") + style + "</styleUrl>\n";
    out += "    <Point><altitudeMode>absolute</altitudeMode><coordinates>" + coordinates(where) +
           "</coordinates></Point>\n";
    out += "  </Placemark>\n";
}

void gpxWaypoint(std::string& out, const char* name, const TrackMark& m)
{
    out += formatC("  <wpt lat=\"%.6f\" lon=\"%.6f\">\n", m.where.lat, m.where.lon);
    out += formatC("    <ele>%.1f</ele>\n", m.where.alt);
    if (m.where.time != 0.0)
        out += "    <time>" + isoTime(m.where.time) + "</time>\n";
    out += "    <name>" + xmlEscape(name) + "</name>\n";
    out += "  </wpt>\n";
}

} // namespace

std::string xmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // XML is UTF-8 here: a file name's other bytes become U+FFFD.
    for (const char c : validUtf8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string isoTime(double dateTime)
{
    const DateTimeFields f = decodeDateTime(dateTime);
    return formatC("%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string kmlTrackLine(const TrackFix& fix)
{
    return "      " + coordinates(fix) + "\n";
}

std::string kmlText(const FlightTrack& track)
{
    std::string lines;
    for (const TrackFix& f : track.fixes)
        lines += kmlTrackLine(f);
    return kmlText(track, lines);
}

std::string kmlText(const FlightTrack& track, std::string_view trackLines)
{
    std::string out;
    out.reserve(trackLines.size() + 2048);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    out += "  <name>" + xmlEscape(track.name) + "</name>\n";
    out += "  <Style id=\"track\"><LineStyle><color>ff0000ff</color><width>3</width></LineStyle></Style>\n";
    out += "  <Style id=\"mark\"><IconStyle><scale>1.1</scale></IconStyle></Style>\n";
    out += "  <Style id=\"landing\"><IconStyle><color>ff00ffff</color><scale>1.3</scale></IconStyle></Style>\n";
    out += "  <Placemark>\n    <name>Track</name>\n    <styleUrl>#track</styleUrl>\n";
    out += "    <LineString><altitudeMode>absolute</altitudeMode><coordinates>\n";
    out += trackLines;
    out += "    </coordinates></LineString>\n  </Placemark>\n";
    if (track.launch)
        kmlPlacemark(out, "Launch", markText("Launch", *track.launch), track.launch->where, "mark");
    if (track.burst)
        kmlPlacemark(out, "Burst", markText("Burst", *track.burst), track.burst->where, "mark");
    if (track.landing) {
        const std::string text = track.landing->time != 0.0
                                     ? "Predicted landing, made at " + isoTime(track.landing->time)
                                     : std::string("Predicted landing");
        kmlPlacemark(out, "Predicted landing", text, *track.landing, "landing");
    }
    out += "</Document>\n</kml>\n";
    return out;
}

std::string gpxText(const FlightTrack& track)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<gpx version=\"1.1\" creator=\"ozproc\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    if (track.launch)
        gpxWaypoint(out, "Launch", *track.launch);
    if (track.burst)
        gpxWaypoint(out, "Burst", *track.burst);
    out += "  <trk>\n    <name>" + xmlEscape(track.name) + "</name>\n    <trkseg>\n";
    for (const TrackFix& f : track.fixes) {
        out += formatC("      <trkpt lat=\"%.6f\" lon=\"%.6f\"><ele>%.1f</ele>", f.lat, f.lon, f.alt);
        if (f.time != 0.0)
            out += "<time>" + isoTime(f.time) + "</time>";
        out += "</trkpt>\n";
    }
    out += "    </trkseg>\n  </trk>\n</gpx>\n";
    return out;
}

bool replaceFile(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0)
        ok = false;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace oz
