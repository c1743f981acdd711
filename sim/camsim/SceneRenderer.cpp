/*
 * Builds the frames of a simulated camera from the documents it is given. AddDocument prepares
 * each document's pictures under every light once, either by drawing a machine-readable zone page
 * or by loading image files, and sizes them to fit the camera type's main window. Place and Clear
 * choose which document lies on the glass and from what time. Render asks Upright for the glass,
 * the optional marks and the placed document (rotated, and sliding in until it rests), adds one of
 * a few noise planes cached per frame size, lifts every byte to at least kFloor and writes the
 * result in the camera type's row and column order. The camera type, fixed at construction from
 * the product id and offered sizes, sets the window position, the frame order and the main window
 * size that AddDocument, RestCentre and the marks all share.
 */
#include "SceneRenderer.h"

#include "DocumentLooks.h"
#include "MrzContent.h"
#include "MrzRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace camsim {

namespace {

using platform::video::FrameSize;

constexpr double kFill = 0.92;          // a document fills at most this much of the window
constexpr double kMmPerChar = 2.54;     // one character of the zone
constexpr int kZoneMargin = 12;         // zone-only heads: the page's lower edge above the window's
constexpr unsigned kNoisePlanes = 4;
constexpr uint64_t kNoiseSeed = 0x5eed;

const cv::Scalar kGlass(26, 26, 26);
const cv::Scalar kGlassUv(30, 10, 18);
const cv::Scalar kMark(200, 200, 200);

// Only shrinks: a factor of 1 or more returns the same cv::Mat header, which shares the image's
// pixels.
cv::Mat Scaled(const cv::Mat& image, double factor)
{
    if (factor >= 1.0)
        return image;
    cv::Mat out;
    cv::resize(image, out, cv::Size(), factor, factor, cv::INTER_AREA);
    return out;
}

} // namespace

// Example: pid 0x1003 offering 1280 x 960 is type 3, and with only 2048 x 1536 and 1280 x 280 it
// is type 2. An unknown pid gives 0, which Window and FrameOrder treat like type 2 (top left, rows
// as they are).
int SceneRenderer::CameraType(uint16_t productId, const std::vector<FrameSize>& sizes)
{
    switch (productId) {
    case 0x1003:
        return std::find(sizes.begin(), sizes.end(), FrameSize{1280, 960}) != sizes.end() ? 3 : 2;
    case 0x2003: return 4;
    case 0x2004: return 5;
    case 0x2005: return 6;
    case 0x2006: return 7;
    default: return 0;
    }
}

SceneRenderer::SceneRenderer(uint16_t productId, const std::vector<FrameSize>& sizes, double noise)
    : m_productId(productId), m_type(CameraType(productId, sizes)), m_noise(noise)
{
}

SceneRenderer::Order SceneRenderer::FrameOrder() const
{
    switch (m_type) {
    case 3:
    case 4:
    case 6: return Order::TurnedHalfRound;
    case 7: return Order::Flipped;
    default: return Order::AsIs;
    }
}

cv::Rect SceneRenderer::Window(FrameSize size) const
{
    // A size larger than the sensor is cut to the sensor, so the window and the rendered frame
    // never exceed 2048 x 1536.
    const int w = std::min<int>(static_cast<int>(size.width), kSensorWidth);
    const int h = std::min<int>(static_cast<int>(size.height), kSensorHeight);
    switch (m_type) {
    case 3:
    case 4:
    // Example: type 3 at 1280 x 960 gives Rect(768, 0, 1280, 960); type 5 at the same size gives
    // Rect(0, 576, 1280, 960).
    case 6: return cv::Rect(kSensorWidth - w, 0, w, h);
    case 5: return cv::Rect(0, kSensorHeight - h, w, h);
    default: return cv::Rect(0, 0, w, h);
    }
}

bool SceneRenderer::AddDocument(const DocumentSetup& doc, std::string& error)
{
    const bool zoneOnly = m_type == 2 || m_type == 7;
    // This main size per type must match the one in RestCentre and in Upright's marks, or
    // documents would be sized for one window and centred in another.
    const FrameSize mainSize = m_type == 6 ? FrameSize{832, 624} : zoneOnly ? FrameSize{1280, 280} : FrameSize{1280, 960};
    const double roomW = kFill * mainSize.width;
    // For zone-only heads the height never limits the scale, so only the width fits the page into
    // the 280-row window.
    const double roomH = zoneOnly ? 1e9 : kFill * mainSize.height;
    Looks looks;
    looks.angle = doc.angle;
    if (!doc.render.empty()) {
        const mrzrender::DocFormat format = doc.render == "td1"   ? mrzrender::DocFormat::TD1
                                            : doc.render == "td2" ? mrzrender::DocFormat::TD2
                                                                   : mrzrender::DocFormat::TD3;
        const mrzrender::FormatLayout& layout = mrzrender::Layout(format);
        // An empty zone means the format's specimen is drawn; a given zone must have exactly the
        // layout's line count.
        if (!doc.mrz.empty() && static_cast<int>(doc.mrz.size()) != layout.lines) {
            error = doc.name + ": a " + layout.name + " zone has " + std::to_string(layout.lines) + " lines";
            return false;
        }
        // One renderer is shared by every SceneRenderer and built on the first drawn document; if
        // it failed, each later drawn document reports the same error.
        static mrzrender::MrzRenderer renderer;
        if (!renderer.Ok()) {
            error = doc.name + ": " + renderer.Error();
            return false;
        }
        mrzrender::Rng rng(doc.seed);
        mrzrender::Degradation d = mrzrender::Degradation::Nominal();
        // The renderer draws 16 to 29 pixels a character; the page fits the window.
        d.pitch = std::clamp(std::min(roomW / layout.widthMm, roomH / layout.heightMm) * kMmPerChar, 16.0, 25.0);
        // The document's seed feeds every random choice below, so the same setup draws the same
        // page.
        const auto zone = doc.mrz.empty() ? mrzrender::SpecimenMrz(format) : doc.mrz;
        const mrzrender::Rendered page = renderer.RenderPage(format, zone, d, rng);
        if (page.image.empty()) {
            error = doc.name + ": the renderer could not draw the zone";
            return false;
        }
        looks.white = page.image;
        looks.infrared = mrzrender::InfraredLook(page.image);
        looks.ultraviolet = mrzrender::UltravioletLook(page.image, rng);
    } else {
        looks.white = cv::imread(doc.white, cv::IMREAD_COLOR);
        if (looks.white.empty()) {
            error = doc.name + ": cannot read " + doc.white;
            return false;
        }
        // Example: a 2000 x 1000 image on a 1280 x 960 main window gives min(1, 1177.6/2000,
        // 883.2/1000) = 0.5888; an image already inside the room keeps factor 1.
        const double factor = std::min({1.0, roomW / looks.white.cols, roomH / looks.white.rows});
        looks.white = Scaled(looks.white, factor);
        // Infrared and ultraviolet files are forced to the white look's size, whatever their own
        // aspect, so all looks line up and share one rest position and rotation.
        for (auto [file, look] : {std::pair{&doc.ir, &looks.infrared}, std::pair{&doc.uv, &looks.ultraviolet}}) {
            if (file->empty())
                continue;
            cv::Mat image = cv::imread(*file, cv::IMREAD_COLOR);
            if (image.empty()) {
                error = doc.name + ": cannot read " + *file;
                return false;
            }
            cv::resize(image, *look, looks.white.size(), 0, 0, cv::INTER_AREA);
        }
        // A fixed seed keeps the derived ultraviolet look of a loaded document the same on every
        // run.
        mrzrender::Rng rng(1);
        if (looks.infrared.empty())
            looks.infrared = mrzrender::InfraredLook(looks.white);
        if (looks.ultraviolet.empty())
            looks.ultraviolet = mrzrender::UltravioletLook(looks.white, rng);
    }
    // Derived from the final white look in both branches, so it always has the same size.
    looks.red = mrzrender::RedLook(looks.white);  // the red light and the idle light
    // Adding a name that already exists replaces its looks.
    m_documents[doc.name] = std::move(looks);
    return true;
}

void SceneRenderer::SetNoise(double sigma)
{
    m_noise = sigma;
    // Dropping the cached planes makes the next Render build new ones at the new deviation; a
    // deviation of 0 leaves none, so no noise is added.
    m_noisePlanes.clear();
}

void SceneRenderer::Place(const std::string& name, uint64_t nowMs, bool still)
{
    // An unknown name leaves the glass empty rather than failing.
    m_placed = HasDocument(name) ? name : std::string();
    m_placedAt = nowMs;
    m_placedStill = still;
}

void SceneRenderer::Clear()
{
    m_placed.clear();
}

const cv::Mat& SceneRenderer::LookFor(const Looks& looks, int illumination) const
{
    switch (illumination) {
    case 0: return looks.infrared;
    case 1: return looks.white;
    case 2: return looks.ultraviolet;
    // Illumination 3, 4 and any other value show the red look.
    default: return looks.red;
    }
}

// Returns the rest centre in sensor coordinates. Example: type 5 has main Rect(0, 576, 1280, 960),
// giving (640, 1056); type 2 with a look 200 rows high gives y = 280 - 12 - 100 = 168.
cv::Point2d SceneRenderer::RestCentre(const cv::Mat& look) const
{
    const bool zoneOnly = m_type == 2 || m_type == 7;
    const cv::Rect main = Window(m_type == 6 ? FrameSize{832, 624} : zoneOnly ? FrameSize{1280, 280} : FrameSize{1280, 960});
    const double x = main.x + main.width / 2.0;
    if (!zoneOnly)
        return {x, main.y + main.height / 2.0};
    return {x, main.y + main.height - kZoneMargin - look.rows / 2.0};
}

cv::Mat SceneRenderer::Upright(FrameSize size, int illumination, uint64_t nowMs)
{
    const cv::Rect window = Window(size);
    // The picture covers only the window and is in window coordinates; under ultraviolet the glass
    // is tinted.
    cv::Mat picture(window.height, window.width, CV_8UC3, illumination == 2 ? kGlassUv : kGlass);
    if (m_marks) {
        const bool zoneOnly = m_type == 2 || m_type == 7;
        const cv::Rect main = Window(m_type == 6 ? FrameSize{832, 624} : zoneOnly ? FrameSize{1280, 280} : FrameSize{1280, 960});
        for (const int column : kMarkColumns) {
            // Mark columns are relative to the main window, shifted into this window and clipped
            // to it. Example: type 3 at 2048 x 1536 has the window at x 0 and the main window at
            // 768, so the marks start at 968 and 1528.
            const cv::Rect mark = cv::Rect(main.x + column - window.x, 0, kMarkWidth, window.height) &
                                  cv::Rect(0, 0, window.width, window.height);
            picture(mark).setTo(kMark);
        }
    }
    const auto it = m_placed.empty() ? m_documents.end() : m_documents.find(m_placed);
    if (it == m_documents.end())
        return picture;
    const cv::Mat& look = LookFor(it->second, illumination);
    cv::Point2d centre = RestCentre(look);
    // A time before the placement counts as the moment of placing, so the unsigned difference
    // cannot wrap.
    const uint64_t since = nowMs >= m_placedAt ? nowMs - m_placedAt : 0;
    if (!m_placedStill && since < kSlideMs)  // sliding in from the right
        centre.x += (1.0 - static_cast<double>(since) / kSlideMs) * window.width;
    const cv::Point2f own(look.cols / 2.0f, look.rows / 2.0f);
    // The rotation turns about the look's own centre, and the added translation moves that centre
    // onto the rest centre in window coordinates.
    cv::Mat m = cv::getRotationMatrix2D(own, it->second.angle, 1.0);
    m.at<double>(0, 2) += centre.x - window.x - own.x;
    m.at<double>(1, 2) += centre.y - window.y - own.y;
    // A transparent border leaves pixels outside the warped look as they are, so the glass and
    // marks stay visible around the document.
    cv::warpAffine(look, picture, m, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return picture;
}

void SceneRenderer::Render(FrameSize size, int illumination, uint64_t nowMs, uint64_t frameNumber,
                           std::vector<uint8_t>& out)
{
    cv::Mat picture = Upright(size, illumination, nowMs);
    // Planes are cached per frame size because each must have the picture's dimensions.
    auto& planes = m_noisePlanes[{size.width, size.height}];
    if (planes.empty() && m_noise > 0) {
        // A fixed seed gives the same noise on every run.
        cv::RNG rng(kNoiseSeed);
        for (unsigned i = 0; i < kNoisePlanes; ++i) {
            cv::Mat plane(picture.size(), CV_16SC3);
            rng.fill(plane, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(m_noise));
            planes.push_back(plane);
        }
    }
    if (!planes.empty())
        cv::add(picture, planes[frameNumber % planes.size()], picture, cv::noArray(), CV_8UC3);
    // The floor comes after the noise so noise cannot push a byte to 0, which keeps every picture
    // apart from an all-zero black frame.
    cv::max(picture, cv::Scalar::all(kFloor), picture);

    // The Mat wraps out's own buffer, so the copy or flip below writes the frame straight into the
    // caller's bytes.
    out.resize(picture.total() * 3);
    cv::Mat frame(picture.rows, picture.cols, CV_8UC3, out.data());
    switch (FrameOrder()) {
    case Order::AsIs: picture.copyTo(frame); break;
    case Order::Flipped: cv::flip(picture, frame, 0); break;
    // Flipping around both axes turns the picture half round.
    case Order::TurnedHalfRound: cv::flip(picture, frame, -1); break;
    }
}

} // namespace camsim
