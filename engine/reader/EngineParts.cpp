#include "EngineParts.h"

#include "RedDetector.h"

namespace {

// Runner thread only, as the state machine calls it.
class ColourPresence : public DocumentPresenceDetector {
public:
    int IsDocumentPresent(const cv::Mat& frame, int mode) override { return m_detector.IsDocumentPresent(frame, mode); }

private:
    RedDetector m_detector;
};

} // namespace

void PlugDocumentParts(CReaderEngine& engine)
{
    engine.presenceDetector = std::make_shared<ColourPresence>();
}
