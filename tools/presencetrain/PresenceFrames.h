// Frames of a type-6 head (832 x 624) under the idle light, with and without
// a document, for the presence classifier's trainer and tests. The idle light
// shows a page by its red channel (mrzrender::RedLook, as the camera
// simulator does) on the dark glass. Documents are travel-document pages of
// the three sizes, plain sheets and card backs, scaled to the glass, placed
// anywhere at any angle, one in two with its centre anywhere on the glass so
// that up to three quarters of it lie off the glass. Every frame has its own
// exposure, glass level and camera noise. All of it comes from the seed, in
// exact integer arithmetic past the page rendering: a seed gives the same frames
// wherever FreeType and OpenCV are the same.
#pragma once

#include "MrzRenderer.h"
#include "Rng.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace presencetrain {

constexpr int kFrameWidth = 832;
constexpr int kFrameHeight = 624;

struct PresenceFrame {
    cv::Mat image;     // 8-bit BGR, kFrameWidth x kFrameHeight
    bool document;     // a document lies (at least partly) on the glass
    std::string what;  // "TD1", ..., "plain sheet", "card back", "empty glass"
};

class PresenceFrameMaker {
public:
    // Renders the set's pages (two of each kind) from the seed.
    PresenceFrameMaker(mrzrender::MrzRenderer& renderer, uint64_t seed);

    bool Ok() const { return !m_pages.empty(); }

    // The next frame, with a document or of the empty glass.
    PresenceFrame Next(bool document);

private:
    struct Page {
        cv::Mat red;  // the page under the idle light
        std::string what;
    };
    void applyCamera(cv::Mat& picture);

    mrzrender::Rng m_rng;
    std::vector<Page> m_pages;
    std::vector<cv::Mat> m_noise;  // noise planes (16-bit) of each level, a little larger than a frame
};

} // namespace presencetrain
