// The face finder: finds the holder's portrait on a document image, tells in
// which of four orientations the document lies, and cuts the portrait with a
// border. Faces are searched on a 320-pixel-wide grey copy of the image (face
// sizes 20 to 100 pixels there), whatever the camera resolution; each face
// found is scored by the features found inside it (0.3 an eye, 0.2 the mouth,
// 0.2 the nose), searched on the full-size image. A face scoring at least 0.5
// is taken. When no upright face does, the search goes on with the image turned
// by 180 degrees, then by 90 degrees clockwise, then counter-clockwise, until
// one does.
//
// The cascades are OpenCV's published Haar cascade files, named by the
// engine's registry key (FaceCascadeSettings). One instance, owned by the
// engine's static owner, used from the runner thread only.
#pragma once

#include "OpenCvBitmap.h"
#include "bitmap/Bitmap.h"

#include <opencv2/core.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

// One search for a face or a feature on a grey image: the boxes found, between
// the sizes given (an empty maximum has no limit). Nothing found when the
// detector has nothing loaded.
class FaceFeatureDetector {
public:
    virtual ~FaceFeatureDetector() = default;
    virtual std::vector<cv::Rect> Detect(const cv::Mat& grey, cv::Size minSize, cv::Size maxSize) = 0;
};

// Where the cascade files are: a folder and one file name per cascade; an
// empty name leaves that cascade unused.
struct FaceCascadeFiles {
    std::string folder;
    std::string face;
    std::string firstEye;
    std::string secondEye;
    std::string mouth;
    std::string nose;
};

// OpenCV's folder of Haar cascades and the files used from it: the frontal
// face, the right and the left eye (first and second eye), the smile (mouth);
// no nose cascade.
FaceCascadeFiles DefaultFaceCascadeFiles();

// The engine key's values "Face Cascade Folder", "Face Cascade",
// "First Eye Cascade", "Second Eye Cascade", "Mouth Cascade" and
// "Nose Cascade", each with its default when the key or the value is missing
// (an empty folder is the default folder too).
FaceCascadeFiles FaceCascadeSettings();

class CFaceFinder {
public:
    // The cascades, in the order of their fields.
    enum Cascade { kFace, kFirstEye, kSecondEye, kNose, kMouth, kCascadeCount };

    // A part of a face box, as fractions of its width (x, width) and height
    // (y, height).
    struct Region {
        float x;
        float y;
        float width;
        float height;
    };
    // The feature regions: first eye, second eye, nose, mouth.
    enum Feature { kFirstEyeRegion, kSecondEyeRegion, kNoseRegion, kMouthRegion, kFeatureCount };

    CFaceFinder();
    ~CFaceFinder();
    CFaceFinder(const CFaceFinder&) = delete;
    CFaceFinder& operator=(const CFaceFinder&) = delete;

    // Loads the five cascades named by the engine's registry key; false when
    // any named file failed to load (the others stay loaded).
    bool LoadCascades();
    bool LoadCascades(const FaceCascadeFiles& files);
    // Puts a detector in a cascade's place (tests script the finds with it).
    void SetDetector(Cascade cascade, std::unique_ptr<FaceFeatureDetector> detector);

    // The border fractions (of the face width left and right, of its height
    // above and below) of the next search.
    void SetBorders(float left, float top, float right, float bottom);

    // Searches a full-size 8-bit BGR image; image type 1 is a colour image
    // (its result orientation becomes the orientation field), 0 an IR image.
    // An empty image, or one of another kind, is no search.
    void FindFace(const cv::Mat& image, int imageType);

    // Crop rectangle width and height to 0.
    void ClearFaceRect();

    // 1 for colour images, the IR-face setting for IR images, else 0.
    int FaceBitmapMode(int imageType, int irFaceSetting) const;

    // The face bitmap of this image type becomes the crop rectangle of the
    // image, or none: type 1 the colour face, type 0 (with a nonzero mode) the
    // IR face; type 0 with mode 0 leaves no IR face. Nothing while the crop
    // rectangle is empty. The image is given as delivered (before it is turned
    // for the host); it is turned by the orientation in which the face was
    // found before the crop is cut, so an IR image delivered after the colour
    // one gives the face from the same place.
    void MakeFaceBitmaps(const cv::Mat& image, int imageType, int mode);

    // The face image becomes the crop rectangle of the image (given as
    // delivered and turned as above); nothing while the crop rectangle is empty.
    void CopyFaceImage(const cv::Mat& image);

    // The face bitmap of image type 1 (colour) or 0 (IR), or 0 for none.
    platform::HBITMAP FaceBitmap(int imageType) const;
    // Deletes that face bitmap (when there is one) and forgets it.
    void DeleteFaceBitmap(int imageType);
    // Empties the face image.
    void ReleaseFaceImage() { m_faceImage.release(); }

    int Orientation() const { return m_orientation; }
    void SetOrientation(int orientation) { m_orientation = orientation; }
    int FaceFound() const { return m_faceFound; }
    const cv::Rect& CropRect() const { return m_cropRect; }
    const cv::Rect& FaceRect() const { return m_faceRect; }
    const cv::Mat& FullSizeImage() const { return m_fullSize; }
    const cv::Mat& FaceImage() const { return m_faceImage; }
    const Region& FeatureRegion(Feature feature) const { return m_regions[feature]; }

    // The width of the grey copy that faces are searched on.
    static constexpr int kDetectionWidth = 320;
    // The lowest score of a face that is taken.
    static constexpr float kAcceptScore = 0.5f;

private:
    struct Candidate;

    std::vector<cv::Rect> DetectFaces(const cv::Mat& detection);
    Candidate ScoreFaces(const std::vector<cv::Rect>& faces, const cv::Mat& fullSize, double scale);
    bool FeatureFound(Feature feature, const cv::Rect& face, const cv::Mat& fullSize);
    // The image turned as the face was found, with the crop rectangle kept
    // inside it; false when nothing is left to cut.
    bool CropOf(const cv::Mat& image, cv::Mat& turned, cv::Rect& crop) const;

    platform::HBITMAP m_colourFaceBitmap = 0;
    platform::HBITMAP m_irFaceBitmap = 0;
    float m_leftBorder = 0;
    float m_topBorder = 0;
    float m_rightBorder = 0;
    float m_bottomBorder = 0;
    int m_orientation = 0;
    cv::Rect m_cropRect;
    cv::Rect m_faceRect;
    cv::Mat m_fullSize;
    cv::Mat m_faceImage;
    int m_faceFound = 0;
    std::array<std::unique_ptr<FaceFeatureDetector>, kCascadeCount> m_detectors;
    std::array<Region, kFeatureCount> m_regions;

    // The orientation of the image in which the crop rectangle lies.
    int m_cropOrientation = 0;
    // The bitmap objects that make the colour and the IR face bitmaps.
    openCvBitmapGlobal::OpenCvBitmap m_colourBitmapMaker;
    openCvBitmapGlobal::OpenCvBitmap m_irBitmapMaker;
};
