/*
 * Tests the flat-field loaders against a simulated camera head and against template pictures in a
 * temporary root. Head writes two profiles into a hidsim camera head model's NVRAM, plugs it onto
 * the virtual bus, serves it from a thread and opens a CHIDInterface link to it.
 * FlatfieldProfileLoader reads the profiles through that link, while MakeFlatfieldLoader's type 2
 * reads tmpl_N.png pictures from FFC_calibration under the root. Expected bytes are computed here
 * in single precision, and DebugOutput catches what the loaders write to standard error while the
 * debug switch is set.
 */
#include "FlatfieldLoader.h"

#include "CHIDInterface.h"
#include "CameraHeadModel.h"
#include "CameraHeadNvram.h"
#include "E2eSupport.h"
#include "Player.h"
#include "TempRoot.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace {

// One profile byte per column of a 1280-wide frame.
constexpr unsigned kProfileBytes = 1280;

// The debugger output of a test, caught from standard error.
struct DebugOutput {
    DebugOutput()
    {
        // The switch is set before capture starts, so lines written as the object under test is
        // built are caught; Take unsets it and ends the capture, once per object.
        setenv("TARSEL_DEBUG_OUTPUT", "1", 1);
        testing::internal::CaptureStderr();
    }
    std::string Take()
    {
        unsetenv("TARSEL_DEBUG_OUTPUT");
        return testing::internal::GetCapturedStderr();
    }
};

// A type-6 camera head (the hidsim camerahead model) on the virtual bus,
// with profiles written into its NVRAM, and a control link to it. Reads of
// the blocks in `silent` get no answer.
class Head {
public:
    struct Model : hidsim::CameraHeadModel {
        using CameraHeadModel::CameraHeadModel;
        std::set<unsigned> silent;
        std::vector<std::pair<size_t, hidsim::Bytes>> OnOutputReport(size_t index, const hidsim::Bytes& report) override
        {
            // A report whose bytes 2 and 4 are zero and whose byte 3 names a silent block gets no
            // answer at all; every other report goes to the camera head model.
            if (report.size() > 4 && report[2] == 0 && report[4] == 0 && silent.count(report[3]) != 0)
                return {};
            return CameraHeadModel::OnOutputReport(index, report);
        }
    };

    Head(const std::vector<uint8_t>& profile0, const std::vector<uint8_t>& profile1, std::set<unsigned> silent = {})
        : m_model(0x2005, Nvram(profile0, profile1))
    {
        m_model.silent = std::move(silent);
        // The player serves the model on the virtual bus; m_stop, shared with the serving thread,
        // ends it.
        m_player = std::make_unique<hidsim::Player>(m_model, 5150, nullptr, m_stop);
        EXPECT_TRUE(m_player->Plug());
        m_thread = std::thread([this] {
            while (!m_stop)
                m_player->Serve(50);
        });
        // WaitUntil retries OpenDevice until it returns 1, after the thread has begun serving.
        EXPECT_TRUE(e2e::WaitUntil([&] { return link.OpenDevice(0x0DB5, 0x2005, "", "") == 1; }));
    }
    ~Head()
    {
        // The link closes first, then the serving thread stops and joins before Unplug, so Serve
        // never runs on an unplugged player.
        link.CloseDevice();
        m_stop = true;
        m_thread.join();
        m_player->Unplug();
    }

    CHIDInterface link;

private:
    // Starts from the default NVRAM; profile 0 goes from block 5 on and profile 1 from block 28
    // on, byte i into block first + i / kDataSize at offset i % kDataSize, while an empty profile
    // leaves its blocks at the defaults.
    static hidsim::CameraHeadNvram Nvram(const std::vector<uint8_t>& p0, const std::vector<uint8_t>& p1)
    {
        hidsim::CameraHeadNvram nvram = hidsim::CameraHeadNvram::Defaults({});
        for (auto [first, bytes] : {std::pair{5u, &p0}, std::pair{28u, &p1}}) {
            if (bytes->empty())
                continue;
            for (size_t i = 0; i < bytes->size(); ++i) {
                const size_t block = first + i / hidsim::CameraHeadNvram::kDataSize;
                hidsim::CameraHeadNvram::Block b = nvram.At(block);
                b[i % hidsim::CameraHeadNvram::kDataSize] = (*bytes)[i];
                nvram.Set(block, b);
                // Each block is sealed again after every byte set into it, so the last seal covers
                // its final contents.
                nvram.Seal(block);
            }
        }
        return nvram;
    }

    Model m_model;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<hidsim::Player> m_player;
    std::thread m_thread;
};

std::vector<uint8_t> Ramp(int base)
{
    std::vector<uint8_t> p(kProfileBytes);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(base + i % 90);
    return p;
}

// What a profile corrector makes of a byte of column x: gain and product in
// single precision.
int Corrected(const std::vector<uint8_t>& profile, size_t x, int byte)
{
    // For profile byte 100 and pixel 120: 0.95 * 190 / 100 = 1.805, times 120 = 216.6, truncated
    // to 216; products above 255 clamp.
    const float gain = static_cast<float>(0.95 * 190 / static_cast<float>(profile[x]));
    const float v = gain * static_cast<float>(byte);
    return v > 255.0f ? 255 : static_cast<int>(v);
}

} // namespace

TEST(FlatfieldLoader, the_profile_loader_reads_both_profiles_from_the_head)
{
    platform::testing::TempRoot root;
    const std::vector<uint8_t> p0 = Ramp(100), p1 = Ramp(150);
    Head head(p0, p1);
    FlatfieldProfileLoader loader(&head.link);
    const cv::Mat frame(2, kProfileBytes, CV_8UC3, cv::Scalar::all(120));
    for (auto [index, profile] : {std::pair{0, &p0}, std::pair{1, &p1}}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(loader.FlattenerType(index), "Flattener_Profile_1D");
        cv::Mat out;
        ASSERT_TRUE(loader.Apply(index, frame, out));
        for (size_t x : {size_t{0}, size_t{57}, size_t{58}, size_t{700}, size_t{1279}})
            EXPECT_EQ(out.at<cv::Vec3b>(1, static_cast<int>(x))[1], Corrected(*profile, x, 120)) << x;
    }
    // Index 2 has no profile, so it has no corrector.
    EXPECT_EQ(loader.FlattenerType(2), "Flattener_null");

    FlatfieldProfileGreyIrLoader grey(&head.link);
    // The grey loader gives profile 0 the grey corrector and keeps the plain one for profile 1.
    EXPECT_EQ(grey.FlattenerType(0), "Flattener_Profile_1D_Grey");
    EXPECT_EQ(grey.FlattenerType(1), "Flattener_Profile_1D");
}

TEST(FlatfieldLoader, a_block_that_does_not_answer_leaves_its_profile_uncorrected)
{
    platform::testing::TempRoot root;
    // Block 30 lies within profile 1's blocks from 28, so profile 1 fails while profile 0 is read;
    // the message names 28, the profile's first block.
    Head head(Ramp(100), Ramp(150), {30});  // inside the second profile's blocks
    // Built before the loader, so the lines its construction writes are caught.
    DebugOutput debug;
    FlatfieldProfileLoader loader(&head.link);
    const std::string lines = debug.Take();
    EXPECT_TRUE(loader.IsValid(0));
    EXPECT_FALSE(loader.IsValid(1));
    EXPECT_EQ(loader.FlattenerType(1), "Flattener_null");
    EXPECT_NE(lines.find("Flat-field profile of backlight index 1 not read from NVRAM block 28"), std::string::npos)
        << lines;
    const cv::Mat frame(1, kProfileBytes, CV_8UC3, cv::Scalar::all(77));
    cv::Mat out;
    EXPECT_FALSE(loader.Apply(1, frame, out));
    // A failed Apply still leaves out equal to the frame.
    EXPECT_EQ(cv::norm(out, frame, cv::NORM_INF), 0.0);
}

TEST(FlatfieldLoader, the_factory_profiles_are_constant_so_nothing_is_corrected)
{
    platform::testing::TempRoot root;
    Head head({}, {});  // 190 in every byte of blocks 5 to 50
    auto loader = MakeFlatfieldLoader(1, &head.link);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->FlattenerType(0), "Flattener_null");
    EXPECT_EQ(loader->FlattenerType(1), "Flattener_null");
}

TEST(FlatfieldLoader, the_template_loader_reads_tmpl_files_from_the_machine_root)
{
    platform::testing::TempRoot root;
    const std::filesystem::path folder = std::filesystem::path(root.Dir()) / "FFC_calibration";
    std::filesystem::create_directories(folder);
    // Column 0 of the template is half as bright as the rest; tmpl_1 cannot be read as a picture
    // and tmpl_3 does not exist, so both give no corrector.
    cv::Mat uneven(4, 4, CV_8UC3, cv::Scalar::all(200));
    uneven.col(0).setTo(cv::Scalar::all(100));
    ASSERT_TRUE(cv::imwrite((folder / "tmpl_0.png").string(), uneven));
    ASSERT_TRUE(cv::imwrite((folder / "tmpl_2.png").string(), uneven));
    e2e::WriteFile((folder / "tmpl_1.png").string(), "not a picture");

    DebugOutput debug;
    auto loader = MakeFlatfieldLoader(2, nullptr);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->FlattenerType(0), "Flattener_2D");
    EXPECT_EQ(loader->FlattenerType(1), "Flattener_null");
    EXPECT_EQ(loader->FlattenerType(2), "Flattener_2D");
    EXPECT_EQ(loader->FlattenerType(3), "Flattener_null");  // never loaded
    const cv::Mat frame(8, 8, CV_8UC3, cv::Scalar::all(100));
    cv::Mat out;
    EXPECT_TRUE(loader->Apply(0, frame, out));
    // The 8 x 8 frame is corrected by a 4 x 4 template; pixel (5, 0) falls in the dark column and
    // gets 120, a gain of 1.2.
    EXPECT_EQ(out.at<cv::Vec3b>(5, 0), cv::Vec3b::all(120));  // the dark column, raised by 1.2 at most
    EXPECT_FALSE(loader->Apply(1, frame, out));
    // The loader is destroyed before Take so its destructor's line is caught too.
    loader.reset();
    const std::string lines = debug.Take();
    for (const char* line : {"Creating Flattener Loader\n", "FlattenerType: Flattener_2D, backlight index: 0\n",
                             "FlattenerType: Flattener_null, backlight index: 3\n", "Applying Flattener ... ",
                             "Flattener is invalid or Null.\n", "FlattenerProfileLoader is destroyed now!\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << " in " << lines;
}

TEST(FlatfieldLoader, the_verbose_loader_reports_reloads)
{
    platform::testing::TempRoot root;
    auto loader = MakeFlatfieldLoader(2, nullptr);
    DebugOutput debug;
    // Reload with the switch on writes its loading lines again.
    loader->Reload();
    const std::string lines = debug.Take();
    EXPECT_NE(lines.find("Loading Flattener Contexts\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Creating Flatteners"), std::string::npos) << lines;
}

TEST(FlatfieldLoader, a_clone_owns_its_correctors)
{
    platform::testing::TempRoot root;
    const std::filesystem::path folder = std::filesystem::path(root.Dir()) / "FFC_calibration";
    std::filesystem::create_directories(folder);
    cv::Mat uneven(2, 2, CV_8UC3, cv::Scalar::all(200));
    uneven.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(100);
    ASSERT_TRUE(cv::imwrite((folder / "tmpl_0.png").string(), uneven));
    auto loader = MakeFlatfieldLoader(2, nullptr);
    const cv::Mat frame(2, 2, CV_8UC3, cv::Scalar::all(100));
    cv::Mat before;
    ASSERT_TRUE(loader->Apply(0, frame, before));
    // The copy must keep working, with the same output, after the loader it was cloned from is
    // destroyed.
    auto copy = loader->Clone();
    loader.reset();
    cv::Mat after;
    ASSERT_TRUE(copy->Apply(0, frame, after));
    EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
    EXPECT_EQ(copy->FlattenerType(0), "Flattener_2D");
}

TEST(FlatfieldLoader, other_loader_types_give_none)
{
    platform::testing::TempRoot root;
    // Types 0, 3 and -1 each give no loader.
    for (int type : {0, 3, -1})
        EXPECT_EQ(MakeFlatfieldLoader(type, nullptr), nullptr) << type;
}
