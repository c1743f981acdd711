// A camera scene: which head, how fast and how noisy, the documents, and a
// timeline of what lies on the glass. One line each, '#' starts a comment:
//
//   head pid=2004 flags=0xDC serial=0x5A512345 yoffset=none rapid=off marks=off nvram=FILE sizes=2048x1536,1280x960
//        the head (every key optional; these are the defaults, pid 1003 2003
//        2004 2005 2006, flags, serial and yoffset in C notation or "none";
//        marks=on draws the two bright marks of the zone-only heads' glass,
//        columns 200 to 259 and 760 to 819 of the main window, which a
//        document covers; rapid=on takes the rapid-capture commands and
//        streams a cycle on {3, 25}: a start frame of colour bars, then three
//        frames of each light asked for)
//        Faults of the first rapid cycle: late=POS:MS waits MS more before
//        the frame at position POS, cut=N ends it after N frames; bars=N
//        moves every bar N levels towards grey in every cycle
//   rate FPS                      frames a second, 7.5 to 30 (15)
//   noise SIGMA                   camera noise, grey levels, 0 to 50 (2)
//   document NAME white=FILE ir=FILE uv=FILE
//        a document from images, one per light (ir and uv optional: the
//        renderer's looks of the white image stand in)
//   document NAME render=td1|td2|td3 seed=N mrz=LINE|LINE angle=DEG
//        a document the renderer draws (mrz: the zone's lines, '|' between
//        them; the specimen when not given; angle -45 to 45)
//   at MS glass|place NAME [still]|remove
//        from the first streamed frame on: the glass empty, a document
//        placed (it slides in for 600 ms, then lies still; with "still" it
//        lies still at once), or taken away
//
// Relative file names are taken from the scene file's directory. The same
// lines, and "glass", "place NAME [still]", "remove", "unplug" and "plug" without
// "at", are taken on camsim's standard input while it runs.
#pragma once

#include "CameraHeadNvram.h"
#include "video/Video.h"

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

struct HeadSetup {
    uint16_t productId = 0x2004;
    hidsim::CameraHeadNvram::Identity identity;
    bool rapid = false;
    bool marks = false;                             // the glass's two marks
    uint32_t lateAt = 0, lateMs = 0;                // a late frame of the first cycle (0 ms: none)
    uint32_t cutAfter = 0;                          // the first cycle's frames (0: all)
    uint32_t barsOff = 0;                           // levels the start frame's bars are off
    std::string nvramFile;                          // empty: the factory contents
    std::vector<platform::video::FrameSize> sizes;  // empty: DefaultSizes()

    static std::vector<platform::video::FrameSize> DefaultSizes();
    bool HasControlChannel() const { return productId != 0x1003; }
};

struct DocumentSetup {
    std::string name;
    std::string white, ir, uv;     // image files
    std::string render;            // "td1", "td2", "td3"; empty for images
    uint64_t seed = 1;
    std::vector<std::string> mrz;  // empty: the format's specimen
    double angle = 0;
};

struct SceneEvent {
    enum class Kind { Glass, Place, Remove };
    uint32_t atMs = 0;
    Kind kind = Kind::Glass;
    std::string document;
    bool still = false;  // placed without sliding in
};

struct Scene {
    HeadSetup head;
    double fps = 15;
    double noise = 2;
    std::vector<DocumentSetup> documents;
    std::vector<SceneEvent> timeline;  // in time order (stable for equal times)

    const DocumentSetup* Find(const std::string& name) const;
};

// What one line asks for.
struct SceneLine {
    enum class Kind { Empty, Head, Rate, Noise, Document, At, Now, Unplug, Plug };
    Kind kind = Kind::Empty;
    HeadSetup head;
    double number = 0;
    DocumentSetup document;
    SceneEvent event;  // At (with its time) and Now
};

// Parses one line; relative file names are taken from `baseDir`. False with
// `error` for a bad line. Timeless events and plug/unplug are accepted only
// when `live` (the standard input).
bool ParseSceneLine(const std::string& line, const std::string& baseDir, bool live, SceneLine& out,
                    std::string& error);

// Adds a parsed line to a scene (documents replace those of the same name).
// False with `error` for an event naming an unknown document or a second head.
bool ApplySceneLine(const SceneLine& line, Scene& scene, std::string& error);

// Parses a whole scene file's text. False with `error` ("line 3: ...").
bool ParseScene(const std::string& text, const std::string& baseDir, Scene& out, std::string& error);

} // namespace camsim
