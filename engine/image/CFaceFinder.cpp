/*
 * Finds the best face in an 8-bit BGR image with OpenCV cascade detectors and keeps a bordered
 * crop of it for later bitmaps and copies. FindFace shrinks the image to a grey, equalised
 * detection copy and runs the face cascade on it, upright first and then at up to three turns.
 * ScoreFaces scales each hit back to full size and scores it by the eyes, nose and mouth that
 * FeatureFound finds in fixed regions of the face. An accepted face sets m_cropRect and
 * m_cropOrientation, which CropOf, MakeFaceBitmaps and CopyFaceImage then apply to other images,
 * so FindFace must run before them. Detectors come from LoadCascades (registry names or defaults)
 * or SetDetector.
 */
#include "CFaceFinder.h"

#include "EngineLog.h"
#include "ImageTurn.h"
#include "registry/Registry.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

namespace reg = platform::reg;

// Registry key under the local machine hive whose string values override the default cascade files
// in FaceCascadeSettings.
constexpr const char* kEngineKey = "SOFTWARE\\Tarsel\\Docuvane";

// Faces on the detection image, features on the full-size image.
constexpr double kScaleStep = 1.1;
// Minimum neighbours for detectMultiScale. Faces are kept between 20 and 100 pixels on the
// detection image; features need at least 12 pixels and have no upper size, since FeatureFound
// passes an empty cv::Size as the maximum.
constexpr int kNeighbours = 3;
const cv::Size kMinFace(20, 20);
const cv::Size kMaxFace(100, 100);
const cv::Size kMinFeature(12, 12);

// The tries after the upright search: 180 degrees, then 90 degrees clockwise,
// then 90 degrees counter-clockwise (the orientation code of each).
constexpr int kTurns[] = {1, 3, 2};

// Wraps a cv::CascadeClassifier so that OpenCV exceptions become a failed load or an empty result
// instead of escaping.
class CascadeDetector : public FaceFeatureDetector {
public:
    bool Load(const std::string& path)
    {
        try {
            return m_cascade.load(path);
        } catch (const cv::Exception&) {
            // A damaged cascade file: nothing loaded.
            m_cascade = cv::CascadeClassifier();
            return false;
        }
    }

    std::vector<cv::Rect> Detect(const cv::Mat& grey, cv::Size minSize, cv::Size maxSize) override
    {
        std::vector<cv::Rect> found;
        // An unloaded cascade or an empty image gives no rectangles.
        if (m_cascade.empty() || grey.empty())
            return found;
        try {
            m_cascade.detectMultiScale(grey, found, kScaleStep, kNeighbours, cv::CASCADE_SCALE_IMAGE, minSize,
                                       maxSize);
        } catch (const cv::Exception&) {
            // Any partial results from a throwing detection are dropped.
            found.clear();
        }
        return found;
    }

private:
    cv::CascadeClassifier m_cascade;
};

// fraction x size, truncated toward zero, kept within +-limit (a border wider
// than the image ends at its edge all the same).
int64_t BorderPixels(float fraction, int size, int limit)
{
    const double pixels = static_cast<double>(fraction) * size;
    // NaN fails pixels > 0 and gives 0; +infinity gives limit and -infinity gives 0.
    if (!std::isfinite(pixels))
        return pixels > 0 ? limit : 0;
    // The cast truncates toward zero. For example, 0.1 x 25 = 2.5 gives 2, -2.5 gives -2, and 2.0
    // x 80 with limit 60 is clamped to 60.
    return static_cast<int64_t>(std::clamp<double>(pixels, -limit, limit));
}

// A crop that reaches the image edge (start + length >= size) ends one pixel
// before it; nothing is left of a crop that starts at or past the edge.
int64_t LengthBeforeEdge(int64_t start, int64_t length, int size)
{
    // With size 100: start 90 and length 20 gives 100 - 90 - 1 = 9; start 10 and length 90 reaches
    // the edge exactly and still gives 89; start 100 gives 0.
    if (start + length >= size)
        length = start >= size ? 0 : size - start - 1;
    // A negative length passed in comes out as 0.
    return std::max<int64_t>(length, 0);
}

} // namespace

// No nose cascade is named, so the nose slot stays empty and LoadCascades skips it.
FaceCascadeFiles DefaultFaceCascadeFiles()
{
    FaceCascadeFiles files;
    files.folder = "/usr/share/opencv4/haarcascades";
    files.face = "haarcascade_frontalface_alt.xml";
    files.firstEye = "haarcascade_righteye_2splits.xml";
    files.secondEye = "haarcascade_lefteye_2splits.xml";
    files.mouth = "haarcascade_smile.xml";
    return files;
}

FaceCascadeFiles FaceCascadeSettings()
{
    const FaceCascadeFiles defaults = DefaultFaceCascadeFiles();
    reg::Key key;
    // The return of Open is ignored. The lambda checks IsOpen, so a missing key yields every
    // default.
    reg::Key::Open(reg::Hive::LocalMachine, kEngineKey, reg::kKeyRead, key);
    const auto read = [&key](const char* name, const std::string& fallback) {
        std::string value;
        // A failed read gives the fallback. A successful read of an empty string gives empty: for
        // the folder that is replaced by the default below, and for a cascade name it means that
        // cascade is not loaded.
        return key.IsOpen() && key.GetString(name, value) == reg::kSuccess ? value : fallback;
    };
    FaceCascadeFiles files;
    files.folder = read("Face Cascade Folder", defaults.folder);
    if (files.folder.empty())
        files.folder = defaults.folder;
    files.face = read("Face Cascade", defaults.face);
    files.firstEye = read("First Eye Cascade", defaults.firstEye);
    files.secondEye = read("Second Eye Cascade", defaults.secondEye);
    files.mouth = read("Mouth Cascade", defaults.mouth);
    files.nose = read("Nose Cascade", defaults.nose);
    return files;
}

// One scored face. found tells "no candidate yet" apart from a real candidate with score 0.
struct CFaceFinder::Candidate {
    bool found = false;
    cv::Rect rect;
    int eyes = 0;
    bool mouth = false;
    bool nose = false;
    float score = 0;
};

// Each region is x, y, width and height as fractions of the face rectangle. For a 100x100 face the
// first eye region is offset (10, 19) and is 40x36.
CFaceFinder::CFaceFinder()
    : m_regions{{
          {0.10f, 0.19f, 0.40f, 0.36f}, // first eye
          {0.50f, 0.19f, 0.40f, 0.36f}, // second eye
          {0.35f, 0.26f, 0.30f, 0.50f}, // nose
          {0.25f, 0.68f, 0.50f, 0.25f}, // mouth
      }}
{
}

CFaceFinder::~CFaceFinder() = default;

bool CFaceFinder::LoadCascades() { return LoadCascades(FaceCascadeSettings()); }

bool CFaceFinder::LoadCascades(const FaceCascadeFiles& files)
{
    // The names are indexed by Cascade value, so the order of the assignments does not matter.
    const std::string* names[kCascadeCount] = {};
    names[kFace] = &files.face;
    names[kFirstEye] = &files.firstEye;
    names[kSecondEye] = &files.secondEye;
    names[kNose] = &files.nose;
    names[kMouth] = &files.mouth;
    bool all = true;
    for (int c = 0; c < kCascadeCount; ++c) {
        // The old detector is dropped first, so an empty name leaves the slot null. A failed load
        // still stores a detector with an empty classifier, whose Detect finds nothing. Only
        // failed loads make the result false; skipped names do not.
        m_detectors[c].reset();
        if (names[c]->empty())
            continue;
        auto detector = std::make_unique<CascadeDetector>();
        if (!detector->Load(files.folder + "/" + *names[c]))
            all = false;
        m_detectors[c] = std::move(detector);
    }
    return all;
}

void CFaceFinder::SetDetector(Cascade cascade, std::unique_ptr<FaceFeatureDetector> detector)
{
    // Out-of-range values are ignored. A null detector turns that cascade off.
    if (cascade >= 0 && cascade < kCascadeCount)
        m_detectors[cascade] = std::move(detector);
}

void CFaceFinder::SetBorders(float left, float top, float right, float bottom)
{
    m_leftBorder = left;
    m_topBorder = top;
    m_rightBorder = right;
    m_bottomBorder = bottom;
}

std::vector<cv::Rect> CFaceFinder::DetectFaces(const cv::Mat& detection)
{
    FaceFeatureDetector* detector = m_detectors[kFace].get();
    // Without a face detector no faces are found, so FindFace never accepts a face.
    return detector != nullptr ? detector->Detect(detection, kMinFace, kMaxFace) : std::vector<cv::Rect>();
}

bool CFaceFinder::FeatureFound(Feature feature, const cv::Rect& face, const cv::Mat& fullSize)
{
    // Maps each Feature to its cascade. The order must match m_regions: first eye, second eye,
    // nose, mouth.
    static constexpr Cascade kCascadeOf[kFeatureCount] = {kFirstEye, kSecondEye, kNose, kMouth};
    FaceFeatureDetector* detector = m_detectors[kCascadeOf[feature]].get();
    if (detector == nullptr)
        return false;
    const Region& r = m_regions[feature];
    const float w = static_cast<float>(face.width);
    const float h = static_cast<float>(face.height);
    // For example, a face at (200, 100) of size 80x80 gives a first eye region at (208, 115) of
    // size 32x29, since 0.36 x 80 = 28.8 rounds to 29.
    cv::Rect region(face.x + static_cast<int>(std::lround(r.x * w)), face.y + static_cast<int>(std::lround(r.y * h)),
                    static_cast<int>(std::lround(r.width * w)), static_cast<int>(std::lround(r.height * h)));
    // Rounding can take a region a pixel past the image: only what lies inside
    // is searched.
    region &= cv::Rect(0, 0, fullSize.cols, fullSize.rows);
    if (region.empty())
        return false;
    cv::Mat grey;
    // fullSize must be 3-channel BGR. Features are searched on a grey, equalised crop of the
    // full-size image, not the detection image.
    cv::cvtColor(fullSize(region), grey, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(grey, grey);
    return !detector->Detect(grey, kMinFeature, cv::Size()).empty();
}

CFaceFinder::Candidate CFaceFinder::ScoreFaces(const std::vector<cv::Rect>& faces, const cv::Mat& fullSize,
                                               double scale)
{
    Candidate best;
    const cv::Rect bounds(0, 0, fullSize.cols, fullSize.rows);
    for (const cv::Rect& small : faces) {
        Candidate c;
        c.found = true;
        // The detection rectangle is multiplied by scale and then clipped to the image. With scale
        // 2, (10, 20, 30, 30) becomes (20, 40, 60, 60).
        c.rect = cv::Rect(static_cast<int>(std::lround(small.x * scale)), static_cast<int>(std::lround(small.y * scale)),
                          static_cast<int>(std::lround(small.width * scale)),
                          static_cast<int>(std::lround(small.height * scale)));
        c.rect &= bounds;
        c.eyes = (FeatureFound(kFirstEyeRegion, c.rect, fullSize) ? 1 : 0) +
                 (FeatureFound(kSecondEyeRegion, c.rect, fullSize) ? 1 : 0);
        c.nose = FeatureFound(kNoseRegion, c.rect, fullSize);
        c.mouth = FeatureFound(kMouthRegion, c.rect, fullSize);
        // Each eye adds 0.3, and the mouth and the nose add 0.2 each, for at most 1.0. Two eyes
        // and a nose score 0.8.
        c.score = 0.3f * static_cast<float>(c.eyes) + (c.mouth ? 0.2f : 0.0f) + (c.nose ? 0.2f : 0.0f);
        // The first face is always taken, even at score 0. Equal scores go to the larger area.
        if (!best.found || c.score > best.score || (c.score == best.score && c.rect.area() > best.rect.area()))
            best = c;
    }
    return best;
}

void CFaceFinder::FindFace(const cv::Mat& image, int imageType)
{
    m_faceFound = 0;
    // Only an 8-bit BGR image whose detection copy has rows is searched.
    if (image.empty() || image.type() != CV_8UC3)
        return;
    // An image twice as wide as kDetectionWidth gives scale 2 and half the rows. The same factor
    // is used for both axes, so it also serves the turned tries.
    const double scale = image.cols / static_cast<double>(kDetectionWidth);
    const long detectionRows = std::lround(image.rows / scale);
    // A wide, short image can round to 0 rows. The early return then leaves every member except
    // m_faceFound unchanged.
    if (detectionRows <= 0)
        return;
    // The clone keeps m_fullSize and the turned images from sharing pixels with the caller's
    // image.
    const cv::Mat copy = image.clone();
    cv::Mat small;
    cv::Mat detection;
    cv::resize(copy, small, cv::Size(kDetectionWidth, static_cast<int>(detectionRows)), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, detection, cv::COLOR_BGR2GRAY);
    cv::equalizeHist(detection, detection);

    std::vector<cv::Rect> faces = DetectFaces(detection);
    // Holds the count of the last try that ran, not a total, so the log shows the faces of the
    // final orientation tried.
    size_t lastCount = faces.size();
    Candidate best;
    int bestOrientation = 0;
    cv::Mat bestImage = copy;
    if (!faces.empty())
        best = ScoreFaces(faces, copy, scale);
    // A turned try that finds only faces scoring below the mark does not end
    // the search: a false hit at 180 degrees must not hide a face lying at 90.
    for (int turn : kTurns) {
        if (best.found && best.score >= kAcceptScore)
            break;
        // Only the detection copy is turned here. The full-size copy is turned only when faces
        // were found.
        faces = DetectFaces(TurnedImage(detection, turn));
        lastCount = faces.size();
        if (faces.empty())
            continue;
        cv::Mat turned = TurnedImage(copy, turn);
        const Candidate found = ScoreFaces(faces, turned, scale);
        // A turned try replaces the best only with a strictly higher score, so ties keep the
        // earlier orientation.
        if (!best.found || found.score > best.score) {
            best = found;
            bestOrientation = turn;
            bestImage = turned;
        }
    }

    // Logged whether or not a face is accepted; an empty best logs score 0 and size 0.
    LogMessage(0, "\n\nNumber of Faces                       %d\n", static_cast<int>(lastCount));
    LogMessage(0, "\nBest Face Confidence                     %f\n", static_cast<double>(best.score));
    LogMessage(0, "\nBest Width\t\t\t\t\t\t\t\t%d\n", best.rect.width);
    LogMessage(0, "\nBest Height\t\t\t\t\t\t\t\t %d\n", best.rect.height);

    int orientation = 0;
    if (best.found && best.score >= kAcceptScore) {
        m_fullSize = bestImage;
        m_faceRect = best.rect;
        const int cols = m_fullSize.cols;
        const int rows = m_fullSize.rows;
        const int64_t left = BorderPixels(m_leftBorder, best.rect.width, cols);
        const int64_t right = BorderPixels(m_rightBorder, best.rect.width, cols);
        const int64_t top = BorderPixels(m_topBorder, best.rect.height, rows);
        const int64_t bottom = BorderPixels(m_bottomBorder, best.rect.height, rows);
        // For example, a face at x 30, width 100, with left and right fractions of 0.5: left is
        // 50, so x becomes 0 and the width is 50 + 100 + 50 = 200, reaching 20 pixels further
        // right of the face.
        const int64_t x = std::max<int64_t>(0, best.rect.x - left);
        const int64_t y = std::max<int64_t>(0, best.rect.y - top);
        // The x and y are held at 0 while the width and height keep the whole
        // border.
        const int64_t width = LengthBeforeEdge(x, left + best.rect.width + right, cols);
        const int64_t height = LengthBeforeEdge(y, top + best.rect.height + bottom, rows);
        m_cropRect = cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                              static_cast<int>(height));
        // An empty crop leaves m_faceImage empty.
        m_faceImage = m_cropRect.empty() ? cv::Mat() : m_fullSize(m_cropRect).clone();
        m_faceFound = 1;
        // Kept so that CropOf turns later images the same way before applying m_cropRect.
        m_cropOrientation = bestOrientation;
        orientation = bestOrientation;
    } else {
        // m_faceRect, m_cropRect and m_cropOrientation keep their previous values here, so later
        // crops use the last accepted face unless ClearFaceRect is called.
        m_fullSize = copy;
    }
    // Only type 1 updates m_orientation, and it becomes 0 when no face is accepted.
    if (imageType == 1)
        m_orientation = orientation;
}

void CFaceFinder::ClearFaceRect()
{
    // A zero width and height make CropOf, MakeFaceBitmaps and CopyFaceImage do nothing; the x and
    // y are kept.
    m_cropRect.width = 0;
    m_cropRect.height = 0;
}

int CFaceFinder::FaceBitmapMode(int imageType, int irFaceSetting) const
{
    if (imageType == 1)
        return 1;
    if (imageType == 0)
        return irFaceSetting;
    return 0;
}

bool CFaceFinder::CropOf(const cv::Mat& image, cv::Mat& turned, cv::Rect& crop) const
{
    if (image.empty() || m_cropRect.width <= 0 || m_cropRect.height <= 0)
        return false;
    // The crop rectangle lies in the image as it was turned when the face was
    // found; an image of another size keeps only what lies inside it.
    turned = TurnedImage(image, m_cropOrientation);
    // Negative offsets are held at 0. For a turned image of 300 columns, a crop at x 250 with
    // width 100 becomes width 49.
    const int64_t x = std::max(0, m_cropRect.x);
    const int64_t y = std::max(0, m_cropRect.y);
    crop = cv::Rect(static_cast<int>(x), static_cast<int>(y),
                    static_cast<int>(LengthBeforeEdge(x, m_cropRect.width, turned.cols)),
                    static_cast<int>(LengthBeforeEdge(y, m_cropRect.height, turned.rows)));
    return !crop.empty();
}

void CFaceFinder::MakeFaceBitmaps(const cv::Mat& image, int imageType, int mode)
{
    if (m_cropRect.width <= 0 || m_cropRect.height <= 0)
        return;
    if (imageType != 0 && imageType != 1)
        return;
    platform::HBITMAP& field = imageType == 1 ? m_colourFaceBitmap : m_irFaceBitmap;
    openCvBitmapGlobal::OpenCvBitmap& maker = imageType == 1 ? m_colourBitmapMaker : m_irBitmapMaker;
    // Cleared before the early returns below, so any path that does not create a bitmap leaves 0.
    field = 0;
    // An IR image in mode 0 gets no bitmap.
    if (imageType == 0 && mode == 0)
        return;
    cv::Mat turned;
    cv::Rect crop;
    if (CropOf(image, turned, crop) && maker.CreateFromRegion(turned, crop.x, crop.y, crop.width, crop.height) != 0)
        field = maker.Bitmap();
}

void CFaceFinder::CopyFaceImage(const cv::Mat& image)
{
    if (m_cropRect.width <= 0 || m_cropRect.height <= 0)
        return;
    cv::Mat turned;
    cv::Rect crop;
    // A failed crop empties m_faceImage.
    m_faceImage = CropOf(image, turned, crop) ? turned(crop).clone() : cv::Mat();
}

platform::HBITMAP CFaceFinder::FaceBitmap(int imageType) const
{
    if (imageType == 1)
        return m_colourFaceBitmap;
    if (imageType == 0)
        return m_irFaceBitmap;
    return 0;
}

void CFaceFinder::DeleteFaceBitmap(int imageType)
{
    if (imageType != 0 && imageType != 1)
        return;
    platform::HBITMAP& field = imageType == 1 ? m_colourFaceBitmap : m_irFaceBitmap;
    openCvBitmapGlobal::OpenCvBitmap& maker = imageType == 1 ? m_colourBitmapMaker : m_irBitmapMaker;
    if (field == 0)
        return;
    // When the maker still reports this handle as its bitmap, it is told to forget it before the
    // handle is deleted.
    if (maker.Bitmap() == field)
        maker.Forget();
    platform::DeleteBitmap(field);
    field = 0;
}
