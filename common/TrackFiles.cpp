#include "TrackFiles.h"

#include <cmath>
#include <cstdio>

#include "DateTime.h"
#include "TextFormat.h"
#include "Utf8.h"
#include "WholeFile.h"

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

// The track cut where it crosses the antimeridian: each piece stays on one
// side, ending and starting on the meridian at the crossing's latitude and
// altitude, so no line is drawn the long way round the globe.
std::vector<std::vector<TrackFix>> antimeridianPieces(const std::vector<TrackFix>& fixes)
{
    std::vector<std::vector<TrackFix>> pieces(1);
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        if (i > 0 && std::abs(fixes[i].lon - fixes[i - 1].lon) > 180.0) {
            const TrackFix& a = fixes[i - 1];
            const TrackFix& b = fixes[i];
            const double edge = a.lon > 0.0 ? 180.0 : -180.0;
            const double bLon = b.lon + 2.0 * edge; // b beyond the edge, continuous with a
            const double t = bLon != a.lon ? (edge - a.lon) / (bLon - a.lon) : 0.0;
            TrackFix cross{0.0, a.lat + t * (b.lat - a.lat), edge, a.alt + t * (b.alt - a.alt)};
            pieces.back().push_back(cross);
            cross.lon = -edge;
            pieces.push_back({cross});
        }
        pieces.back().push_back(fixes[i]);
    }
    return pieces;
}

bool crossesAntimeridian(const std::vector<TrackFix>& fixes)
{
    for (std::size_t i = 1; i < fixes.size(); ++i)
        if (std::abs(fixes[i].lon - fixes[i - 1].lon) > 180.0)
            return true;
    return false;
}

} // namespace

std::string xmlEscape(const std::string& text)
{
    // XML takes UTF-8 only, and no control character but tab and line ends.
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (const char c : valid) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += kReplacementCharacter;
            continue;
        }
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
    // A line needs two points: with fewer there is no track to draw.
    if (track.fixes.size() >= 2 && !crossesAntimeridian(track.fixes)) {
        out += "  <Placemark>\n    <name>Track</name>\n    <styleUrl>#track</styleUrl>\n";
        out += "    <LineString><altitudeMode>absolute</altitudeMode><coordinates>\n";
        out += trackLines;
        out += "    </coordinates></LineString>\n  </Placemark>\n";
    } else if (track.fixes.size() >= 2) {
        out += "  <Placemark>\n    <name>Track</name>\n    <styleUrl>#track</styleUrl>\n    <MultiGeometry>\n";
        for (const std::vector<TrackFix>& piece : antimeridianPieces(track.fixes)) {
            out += "    <LineString><altitudeMode>absolute</altitudeMode><coordinates>\n";
            for (const TrackFix& f : piece)
                out += kmlTrackLine(f);
            out += "    </coordinates></LineString>\n";
        }
        out += "    </MultiGeometry>\n  </Placemark>\n";
    }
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
    if (track.fixes.empty())
        return out + "</gpx>\n";
    out += "  <trk>\n    <name>" + xmlEscape(track.name) + "</name>\n    <trkseg>\n";
    for (std::size_t i = 0; i < track.fixes.size(); ++i) {
        const TrackFix& f = track.fixes[i];
        // A new segment across the antimeridian: no line joins the two sides.
        if (i > 0 && std::abs(f.lon - track.fixes[i - 1].lon) > 180.0)
            out += "    </trkseg>\n    <trkseg>\n";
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
    // A uniquely named temporary file: a fixed name could be a link planted
    // to make the track write onto another file.
    return writeWholeFile(path, text);
}

} // namespace oz
