// Finds the document on a frame and cuts it out upright: the frame is reduced
// to a quarter, the pixels near a reference document colour are taken at eight
// distance thresholds, a minimum-area rotated rectangle is fitted to each mask,
// and the rectangle whose mask fills it best, when valid, rotates and crops the
// full-size frame.
#pragma once

#include "ImageTransformation.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CropFill {
    double fillRatio = 0;       // count / area
    double countPerHeight = 0;
    double countPerWidth = 0;
    int count = 0;
    int area = 0;
};

struct CropCandidate {
    cv::RotatedRect box;        // reduced-image pixels, width >= height, angle in (-90, 90]
    cv::Point2f corners[4] {};
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0; // crop rectangle, full-size pixels
    int state = 0;              // 1: the crop was empty
    cv::Scalar boxColour;
    double areaScore = 0;
    double scale = 0;
    CropFill fill;
    int imageWidth = 0;
    int imageHeight = 0;
    cv::Mat transform;

    bool IsValid() const;
    void Reset() { *this = CropCandidate {}; }
};

// The points a box is fitted to for the mask of one bit of a label image:
// each row holding the bit gives (row, first column) and, when another,
// (row, last column); count is the mask's pixels. The convex hull of these
// points is the mask's.
struct MaskOutline {
    std::vector<cv::Point> points;
    int count = 0;
};

// The outlines of the masks of the eight bits of `label` (8-bit, one
// channel, any row stride), bit k into outlines[k], in one pass over it.
void GatherMaskOutlines(const cv::Mat& label, MaskOutline (&outlines)[8]);

class CCropAndRotate {
public:
    static constexpr int kReferenceH = 30;
    static constexpr int kReferenceS = 15;
    static constexpr int kReferenceV = 170;
    static constexpr int kCandidates = 8;

    CCropAndRotate();
    CCropAndRotate(const CCropAndRotate&) = delete;
    CCropAndRotate& operator=(const CCropAndRotate&) = delete;

    // The channel of a BGR frame the grey image of a document is, and its
    // value where the crop reaches beyond the frame (which the crop makes
    // red).
    static constexpr int kCropGreyChannel = 1;
    static constexpr uint8_t kCropGreyBorder = 0;

    // Analyses an 8-bit BGR frame; when the best candidate is valid, crops the
    // frame into output. Returns the validity (1 or 0).
    int Analyse(const cv::Mat& frame, cv::Mat& output);
    // Analyses an 8-bit BGR frame as Analyse does, without cropping it: when
    // the best candidate is valid, CropTransform and CropSize give its crop
    // of that frame. Returns the validity (1 or 0).
    int Locate(const cv::Mat& frame);
    // The same, given the frame already halved (HalveImage): the analysis
    // goes on from there; an empty `halved` is made here.
    int Locate(const cv::Mat& frame, const cv::Mat& halved);
    // The crop of the best candidate of the last analysis or crop: the map
    // from the frame's pixels to the straightened document's, and its size.
    const cv::Mat& CropTransform() const { return m_candidates[m_best].transform; }
    cv::Size CropSize() const;
    // Warps a BGR frame with a crop's transform into `output` of the crop's
    // size; WarpCropGrey makes its grey channel alone, the same pixels.
    static void WarpCrop(const cv::Mat& frame, const cv::Mat& transform, cv::Size size, cv::Mat& output);
    static void WarpCropGrey(const cv::Mat& frame, const cv::Mat& transform, cv::Size size, cv::Mat& output);
    // WarpCropGrey into the pixels of `output` (8-bit, one channel, of the
    // crop's size; not overlapping the frame): false, with nothing written,
    // when WarpCropGrey would leave its output empty.
    static bool WarpCropGreyInto(const cv::Mat& frame, const cv::Mat& transform, cv::Mat& output);
    int HasDocument() const;
    // Whether the document found runs up to the analysed frame's edge (a
    // corner of its box on the frame's outermost pixel or beyond): part of it
    // may lie outside the frame, as while it slides in.
    bool ReachesFrameEdge() const;
    // Whether the line of the straightened image of the last analysis from
    // `from` through `through`, carried on to the side of the document's box,
    // meets that side on an edge of the analysed frame or beyond it, and the
    // side runs along that edge (both its ends on it or beyond): the document
    // may go on there outside the frame, as while it slides in.
    bool LineRunsOffFrame(cv::Point2d from, cv::Point2d through) const;
    // Crops a frame (the analysed one or another grab of the same document)
    // with the best candidate of the last analysis; output is left alone when
    // there is none.
    void CropImage(const cv::Mat& frame, cv::Mat& output, const std::string& name);

    const CropCandidate& Candidate(int k) const { return m_candidates[k]; }
    int Best() const { return m_best; }
    const cv::Mat& Label() const { return m_label; }

private:
    void FindCandidates();
    // Fits candidate k to the outline of its mask.
    void FitCandidate(int k, const MaskOutline& outline);
    // The crop of a candidate for a frame of `frame` pixels: its transform
    // and rectangle.
    void PlaceCrop(cv::Size frame, CropCandidate& c);
    // The edges of the reduced frame a point lies on or beyond: 1 left, 2
    // top, 4 right, 8 bottom.
    int FrameEdges(cv::Point2f p) const;

    std::unique_ptr<HsvFixedImage> m_transformation;
    int m_debugBits = 0;
    int m_reducedWidth = 0;
    int m_reducedHeight = 0;
    // Frame pixels to a reduced pixel in the last analysis (later crops of
    // other grabs do not change it).
    double m_analysedScale = 0;
    cv::Mat m_input;
    cv::Mat m_label;
    uint8_t m_thresholds[kCandidates] = {35, 41, 47, 53, 59, 65, 71, 77};
    int m_best = 0;
    CropCandidate m_candidates[kCandidates];
    MaskOutline m_outlines[kCandidates];
};
