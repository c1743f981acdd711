#include "EngineStatics.h"

#include "CFaceFinder.h"

#include <gtest/gtest.h>

namespace {

// An engine that still uses the face finder while it is destroyed.
class FaceUsingEngine : public EngineObject {
public:
    FaceUsingEngine(EngineStatics& statics, bool& destroyed) : m_statics(statics), m_destroyed(destroyed) {}
    ~FaceUsingEngine() override
    {
        m_statics.FaceFinder().ClearFaceRect();
        m_statics.FaceFinder().SetOrientation(0);
        m_destroyed = true;
    }

private:
    EngineStatics& m_statics;
    bool& m_destroyed;
};

} // namespace

TEST(EngineStatics, holds_one_face_finder_that_outlives_the_engine)
{
    bool destroyed = false;
    {
        EngineStatics statics;
        CFaceFinder& finder = statics.FaceFinder();
        EXPECT_EQ(&statics.FaceFinder(), &finder);
        EXPECT_EQ(finder.FaceFound(), 0);
        EXPECT_EQ(finder.CropRect(), cv::Rect());
        finder.SetOrientation(3);
        statics.AdoptEngine(std::make_unique<FaceUsingEngine>(statics, destroyed));
    }
    // The engine went first, while the face finder it used was still alive.
    EXPECT_TRUE(destroyed);
}
