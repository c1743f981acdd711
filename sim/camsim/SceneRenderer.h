// The pictures of a scene. The sensor is 2048 x 1536; the scene is laid out
// on it upright, as the engine shows a full frame. A smaller frame size is a
// window of the sensor where the engine's crop offset puts it (types 3, 4
// and 6 at the right edge, type 5 at the bottom, types 2 and 7 at the top
// left), and every frame goes out in the row and column order the camera
// type's optics give it, so that the engine's frame copy turns it upright:
//   types 2 and 5   rows and columns as they are;
//   types 3, 4, 6   turned half round (rows flipped, columns mirrored);
//   type 7          rows flipped.
// Documents come to rest in the middle of the type's own window (for the
// zone-only types 2 and 7, with their lower edge just inside it), after
// sliding in from the right for 600 ms.
#pragma once

#include "Scene.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace camsim {

class SceneRenderer {
public:
    static constexpr int kSensorWidth = 2048;
    static constexpr int kSensorHeight = 1536;
    static constexpr uint32_t kSlideMs = 600;
    static constexpr int kFloor = 16;  // no pixel of a picture is darker: an all-zero frame is a black frame

    enum class Order { AsIs, Flipped, TurnedHalfRound };

    // The camera type the engine makes of the head: the product id and, for
    // pid_1003, whether 1280 x 960 is offered.
    static int CameraType(uint16_t productId, const std::vector<platform::video::FrameSize>& sizes);

    SceneRenderer(uint16_t productId, const std::vector<platform::video::FrameSize>& sizes, double noise);

    int Type() const { return m_type; }
    Order FrameOrder() const;
    // Where a frame of this size lies on the upright sensor.
    cv::Rect Window(platform::video::FrameSize size) const;

    // Draws or loads a document's looks (white, infrared, ultraviolet).
    // False with `error` when an image cannot be read or the renderer fails.
    bool AddDocument(const DocumentSetup& doc, std::string& error);
    bool HasDocument(const std::string& name) const { return m_documents.count(name) != 0; }

    // The glass's two bright marks (columns 200 to 259 and 760 to 819 of the
    // main window, every row), under every light; a document covers them.
    static constexpr int kMarkColumns[2] = {200, 760};
    static constexpr int kMarkWidth = 60;
    void SetGlassMarks(bool on) { m_marks = on; }

    // The camera noise from the next frame on (standard deviation).
    void SetNoise(double sigma);

    // What lies on the glass from `nowMs` on; `still`: it lies still at
    // once instead of sliding in.
    void Place(const std::string& name, uint64_t nowMs, bool still = false);
    void Clear();

    // One frame of `size` under an illumination (0 infrared, 1 colour, 2
    // ultraviolet, 3 red, 4 idle) at `nowMs`, in the camera's order, into
    // `out` (width x height x 3 bytes). `frameNumber` picks the noise.
    void Render(platform::video::FrameSize size, int illumination, uint64_t nowMs, uint64_t frameNumber,
                std::vector<uint8_t>& out);

    // The upright picture of the window without noise (for tests).
    cv::Mat Upright(platform::video::FrameSize size, int illumination, uint64_t nowMs);

private:
    struct Looks {
        cv::Mat white, infrared, ultraviolet, red;  // BGR
        double angle = 0;
    };
    const cv::Mat& LookFor(const Looks& looks, int illumination) const;
    cv::Point2d RestCentre(const cv::Mat& look) const;

    uint16_t m_productId;
    int m_type;
    double m_noise;
    bool m_marks = false;
    std::map<std::string, Looks> m_documents;
    std::string m_placed;   // empty: glass
    uint64_t m_placedAt = 0;
    bool m_placedStill = false;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<cv::Mat>> m_noisePlanes;
};

} // namespace camsim
