/*
 * Turns scene text into a Scene: ParseScene hands each line to ParseSceneLine, which drops the '#'
 * comment, dispatches on the first word and fills a SceneLine, then ApplySceneLine folds that line
 * into the scene being built. The helpers in the unnamed namespace check every word: Number and
 * Real accept only a whole, in-range literal, KeyValues splits key=value words into a map, and
 * ParseHead, ParseDocument and ParseEvent give each key its own range. Each line is applied before
 * the next is parsed, so a place event can only name a document given on an earlier line. With
 * live set, ParseSceneLine also accepts plug, unplug and events without a time.
 */
#include "Scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace camsim {

namespace {

using platform::video::FrameSize;

// Lines longer than this are rejected before the comment is stripped, so a long comment also makes
// the line fail.
constexpr size_t kMaxLine = 4096;
// One day in milliseconds, the latest time an at line may name.
constexpr uint32_t kMaxEventMs = 24u * 3600u * 1000u;

// Reads an unsigned integer; base 0 lets strtoull take C notation (0x1F is hex, a leading 0 is
// octal, so "010" is 8). A leading sign or space is refused because strtoull would skip spaces and
// wrap "-1" to the largest value.
bool Number(const std::string& text, unsigned long long max, unsigned long long& out, int base = 0)
{
    if (text.empty() || text.size() > 20 || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, base);
    // errno catches overflow, *end == '\0' rejects trailing text such as "12ms", and max caps the
    // value: "0x10" with max 9 parses to 16 and fails.
    return errno == 0 && end != nullptr && *end == '\0' && out <= max;
}

// The same whole-string rule for a real in [lo, hi]; isfinite rejects "inf" and "nan", which
// strtod accepts.
bool Real(const std::string& text, double lo, double hi, double& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(out) && out >= lo && out <= hi;
}

// An absolute path, an empty name or an empty base directory is kept as given; otherwise "doc.png"
// under base "scenes" becomes "scenes/doc.png".
std::string Resolve(const std::string& file, const std::string& baseDir)
{
    if (file.empty() || file[0] == '/' || baseDir.empty())
        return file;
    return baseDir + "/" + file;
}

// For example, "640x480,320x240" gives two sizes. An item without 'x', a zero side, a width over
// 2048, a height over 1536 or a 17th item fails the whole list, and so does an empty list.
bool ParseSizes(const std::string& text, std::vector<FrameSize>& out)
{
    out.clear();
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t x = item.find('x');
        unsigned long long w = 0, h = 0;
        if (x == std::string::npos || !Number(item.substr(0, x), 2048, w, 10) ||
            !Number(item.substr(x + 1), 1536, h, 10) || w == 0 || h == 0 || out.size() >= 16)
            return false;
        out.push_back({static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
    }
    return !out.empty();
}

bool ValidZoneLine(const std::string& line)
{
    // A zone line is 1 to 44 characters of A-Z, 0-9 and '<'; lower case fails.
    return !line.empty() && line.size() <= 44 && std::all_of(line.begin(), line.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '<';
    });
}

// "key=value" words after the first two; false for a word without '=' or a
// key given twice.
bool KeyValues(std::istringstream& in, std::map<std::string, std::string>& out, std::string& error)
{
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        // A word starting with '=' has no key. The value may be empty, so white= gives an empty
        // file name.
        if (eq == std::string::npos || eq == 0) {
            error = "key=value expected: " + word;
            return false;
        }
        // emplace keeps the first value and reports false for a repeated key.
        if (!out.emplace(word.substr(0, eq), word.substr(eq + 1)).second) {
            error = "given twice: " + word.substr(0, eq);
            return false;
        }
    }
    return true;
}

bool ParseHead(std::istringstream& in, const std::string& baseDir, HeadSetup& head, std::string& error)
{
    std::map<std::string, std::string> kv;
    if (!KeyValues(in, kv, error))
        return false;
    // The map is walked in key order, not in the order written; each key sets only its own field,
    // so the order does not change the result. Keys not given keep HeadSetup's defaults, since the
    // SceneLine was reset.
    for (const auto& [key, value] : kv) {
        unsigned long long v = 0;
        if (key == "pid") {
            // pid is read in base 16, so "2004" means 0x2004 ("0x2004" is taken too); only 0x1003
            // and 0x2003 to 0x2006 pass.
            if (!Number(value, 0xFFFF, v, 16) || (v != 0x1003 && (v < 0x2003 || v > 0x2006))) {
                error = "pid is 1003, 2003, 2004, 2005 or 2006";
                return false;
            }
            head.productId = static_cast<uint16_t>(v);
        } else if (key == "flags" || key == "serial" || key == "yoffset") {
            if (key == "yoffset" && value == "none") {
                head.identity.yOffset = hidsim::CameraHeadNvram::kNoYOffset;
                continue;
            }
            // flags, serial and yoffset take C notation; the chained conditional below picks the
            // field that receives the value.
            if (!Number(value, 0xFFFFFFFF, v)) {
                error = "bad " + key + ": " + value;
                return false;
            }
            (key == "flags" ? head.identity.flags : key == "serial" ? head.identity.serial : head.identity.yOffset) =
                static_cast<uint32_t>(v);
        } else if (key == "rapid" || key == "marks") {
            if (value != "on" && value != "off") {
                error = key + " is on or off";
                return false;
            }
            (key == "rapid" ? head.rapid : head.marks) = value == "on";
        } else if (key == "late") {
            // For example, late=3:200 sets position 3 and 200 ms; both parts are read with base 0.
            const size_t colon = value.find(':');
            unsigned long long ms = 0;
            if (colon == std::string::npos || !Number(value.substr(0, colon), 9, v) ||
                !Number(value.substr(colon + 1), 5000, ms)) {
                error = "late is POSITION:MS, position 0 to 9, up to 5000 ms";
                return false;
            }
            head.lateAt = static_cast<uint32_t>(v);
            head.lateMs = static_cast<uint32_t>(ms);
        } else if (key == "cut" || key == "bars") {
            // cut allows 0 to 9 frames, bars 0 to 255 levels.
            if (!Number(value, key == "cut" ? 9 : 255, v)) {
                error = key == "cut" ? "cut is 0 to 9 frames" : "bars is 0 to 255 levels";
                return false;
            }
            (key == "cut" ? head.cutAfter : head.barsOff) = static_cast<uint32_t>(v);
        } else if (key == "nvram") {
            head.nvramFile = Resolve(value, baseDir);
        } else if (key == "sizes") {
            if (!ParseSizes(value, head.sizes)) {
                error = "bad sizes: " + value;
                return false;
            }
        } else {
            error = "unknown head key: " + key;
            return false;
        }
    }
    return true;
}

bool ParseDocument(std::istringstream& in, const std::string& baseDir, DocumentSetup& doc, std::string& error)
{
    // The first word is the name; a word with '=' in that place means the name was left out.
    if (!(in >> doc.name) || doc.name.find('=') != std::string::npos) {
        error = "document NAME expected";
        return false;
    }
    std::map<std::string, std::string> kv;
    if (!KeyValues(in, kv, error))
        return false;
    for (const auto& [key, value] : kv) {
        if (key == "white" || key == "ir" || key == "uv") {
            (key == "white" ? doc.white : key == "ir" ? doc.ir : doc.uv) = Resolve(value, baseDir);
        } else if (key == "render") {
            if (value != "td1" && value != "td2" && value != "td3") {
                error = "render is td1, td2 or td3";
                return false;
            }
            doc.render = value;
        } else if (key == "seed") {
            unsigned long long v = 0;
            // Base 10 over the full 64-bit range, so a seed is taken as written, never as octal or
            // hex.
            if (!Number(value, ~0ull, v, 10)) {
                error = "bad seed: " + value;
                return false;
            }
            doc.seed = v;
        } else if (key == "mrz") {
            // Split on '|': "AB<1|CD2" gives two lines, while an empty piece between bars or a
            // fourth line fails. An empty value leaves the list empty, so the specimen is used.
            doc.mrz.clear();
            std::istringstream lines(value);
            for (std::string line; std::getline(lines, line, '|');) {
                if (!ValidZoneLine(line) || doc.mrz.size() >= 3) {
                    error = "mrz is up to three lines of A-Z, 0-9 and '<', '|' between them";
                    return false;
                }
                doc.mrz.push_back(line);
            }
        } else if (key == "angle") {
            if (!Real(value, -45, 45, doc.angle)) {
                error = "angle is -45 to 45";
                return false;
            }
        } else {
            error = "unknown document key: " + key;
            return false;
        }
    }
    const bool images = !doc.white.empty();
    const bool rendered = !doc.render.empty();
    // Exactly one image source: both white= and render=, or neither, fail. An empty white= counts
    // as absent.
    if (images == rendered) {
        error = "a document has white= or render=";
        return false;
    }
    // seed is checked by key because its default of 1 cannot be told apart from seed=1.
    if (images && (!doc.mrz.empty() || kv.count("seed") != 0)) {
        error = "mrz= and seed= go with render=";  // a photographed document brings its own zone
        return false;
    }
    if (rendered && (!doc.ir.empty() || !doc.uv.empty())) {
        error = "ir= and uv= go with white=";
        return false;
    }
    return true;
}

bool ParseEvent(std::istringstream& in, SceneEvent& event, std::string& error)
{
    std::string what;
    if (!(in >> what)) {
        error = "glass, place NAME or remove expected";
        return false;
    }
    if (what == "glass" || what == "remove") {
        event.kind = what == "glass" ? SceneEvent::Kind::Glass : SceneEvent::Kind::Remove;
    } else if (what == "place") {
        event.kind = SceneEvent::Kind::Place;
        if (!(in >> event.document)) {
            error = "place NAME expected";
            return false;
        }
        std::string how;
        // The only word allowed after the name is "still"; the check below rejects anything after
        // it.
        if (in >> how) {
            if (how != "still") {
                error = "unexpected: " + how;
                return false;
            }
            event.still = true;
        }
    } else {
        error = "glass, place NAME or remove expected";
        return false;
    }
    // For example, "remove now" fails with "unexpected: now".
    std::string extra;
    if (in >> extra) {
        error = "unexpected: " + extra;
        return false;
    }
    return true;
}

} // namespace

std::vector<FrameSize> HeadSetup::DefaultSizes()
{
    // Used when a head line gives no sizes=.
    return {{2048, 1536}, {1280, 960}, {832, 624}, {640, 480}, {320, 240}, {1280, 280}};
}

const DocumentSetup* Scene::Find(const std::string& name) const
{
    // A linear search that returns the first match; names are unique because ApplySceneLine
    // replaces a document of the same name.
    for (const DocumentSetup& d : documents)
        if (d.name == name)
            return &d;
    return nullptr;
}

bool ParseSceneLine(const std::string& raw, const std::string& baseDir, bool live, SceneLine& out, std::string& error)
{
    // Reset so fields the line does not set keep their defaults and a blank line comes back as
    // Kind::Empty.
    out = SceneLine();
    if (raw.size() > kMaxLine) {
        error = "line too long";
        return false;
    }
    // Everything from the first '#' is dropped, so no name or value can hold a '#'.
    std::string line = raw.substr(0, raw.find('#'));
    std::istringstream in(line);
    std::string keyword;
    if (!(in >> keyword))
        return true;  // empty or a comment
    std::string extra;
    if (keyword == "head") {
        out.kind = SceneLine::Kind::Head;
        return ParseHead(in, baseDir, out.head, error);
    }
    if (keyword == "rate" || keyword == "noise") {
        // With no value the string stays empty and Real rejects it; "rate 31" fails on range and
        // "noise 3 4" on the extra word.
        std::string value;
        in >> value;
        const bool rate = keyword == "rate";
        if (!Real(value, rate ? 7.5 : 0, rate ? 30 : 50, out.number) || (in >> extra)) {
            error = rate ? "rate is 7.5 to 30 frames a second" : "noise is 0 to 50";
            return false;
        }
        out.kind = rate ? SceneLine::Kind::Rate : SceneLine::Kind::Noise;
        return true;
    }
    if (keyword == "document") {
        out.kind = SceneLine::Kind::Document;
        return ParseDocument(in, baseDir, out.document, error);
    }
    if (keyword == "at") {
        std::string ms;
        unsigned long long v = 0;
        // Milliseconds are base 10 only, from 0 up to kMaxEventMs.
        if (!(in >> ms) || !Number(ms, kMaxEventMs, v, 10)) {
            error = "at MS expected";
            return false;
        }
        out.kind = SceneLine::Kind::At;
        out.event.atMs = static_cast<uint32_t>(v);
        return ParseEvent(in, out.event, error);
    }
    // Without live these keywords fall through to "unknown line".
    if (live && (keyword == "unplug" || keyword == "plug")) {
        if (in >> extra) {
            error = "unexpected: " + extra;
            return false;
        }
        out.kind = keyword == "unplug" ? SceneLine::Kind::Unplug : SceneLine::Kind::Plug;
        return true;
    }
    if (live && (keyword == "glass" || keyword == "place" || keyword == "remove")) {
        // The keyword was already taken from in, so the line is read again and ParseEvent sees
        // glass, place or remove as its first word.
        std::istringstream again(line);
        out.kind = SceneLine::Kind::Now;
        return ParseEvent(again, out.event, error);
    }
    error = "unknown line: " + keyword;
    return false;
}

bool ApplySceneLine(const SceneLine& line, Scene& scene, std::string& error)
{
    switch (line.kind) {
    case SceneLine::Kind::Head:
        // A head line replaces the whole HeadSetup; ParseScene refuses a second one.
        scene.head = line.head;
        return true;
    case SceneLine::Kind::Rate:
        scene.fps = line.number;
        return true;
    case SceneLine::Kind::Noise:
        scene.noise = line.number;
        return true;
    case SceneLine::Kind::Document:
        // A document whose name exists replaces it in place and keeps its position; a new name is
        // refused once 64 are stored.
        for (DocumentSetup& d : scene.documents)
            if (d.name == line.document.name) {
                d = line.document;
                return true;
            }
        if (scene.documents.size() >= 64) {
            error = "too many documents";
            return false;
        }
        scene.documents.push_back(line.document);
        return true;
    case SceneLine::Kind::At:
        // Only documents already applied can be placed, so in a file the document line must come
        // before the at line that names it.
        if (line.event.kind == SceneEvent::Kind::Place && scene.Find(line.event.document) == nullptr) {
            error = "no document " + line.event.document;
            return false;
        }
        if (scene.timeline.size() >= 10000) {
            error = "timeline too long";
            return false;
        }
        // upper_bound puts the new event after every event of the same time, so two lines at 500
        // ms stay in the order given.
        scene.timeline.insert(std::upper_bound(scene.timeline.begin(), scene.timeline.end(), line.event,
                                               [](const SceneEvent& a, const SceneEvent& b) { return a.atMs < b.atMs; }),
                              line.event);
        return true;
    default:
        // Empty, Now, Unplug and Plug lines leave the scene unchanged.
        return true;
    }
}

bool ParseScene(const std::string& text, const std::string& baseDir, Scene& out, std::string& error)
{
    // Built locally and moved into out only on success, so out is untouched when any line fails.
    Scene scene;
    std::istringstream in(text);
    std::string line;
    bool haveHead = false;
    for (int number = 1; std::getline(in, line); ++number) {
        SceneLine parsed;
        std::string why;
        // Parsed with live false, so timeless events and plug/unplug are unknown lines here. The
        // comma expression stores "a second head line" in why and yields true when a head line
        // follows another.
        if (!ParseSceneLine(line, baseDir, false, parsed, why) ||
            (parsed.kind == SceneLine::Kind::Head && haveHead && (why = "a second head line", true)) ||
            !ApplySceneLine(parsed, scene, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        haveHead = haveHead || parsed.kind == SceneLine::Kind::Head;
    }
    out = std::move(scene);
    return true;
}

} // namespace camsim
