// statemachinebench: what one step of the document state machine costs on
// the frames a type-5 head (1280 x 960, cropping) delivers, frame by frame:
// bare glass, a passport being decoded (every step a decode attempt) and a
// sheet of paper without a zone (every step an attempt that reads nothing);
// each without the barcode library and with it (every frame is then also
// looked at for a barcode). The frames are drawn by the camera simulator's renderer and copied into the
// frame stores as the camera's copy does; the engine's own step runs on them.
// Reports the median CPU time of a step of each, and the ratio of a decode
// step to a step on bare glass (the target is 10 or more) without the
// barcode library.
//
//   statemachinebench [--runs N]
#include "BenchClock.h"
#include "BenchCommon.h"
#include "CBarcodeControl.h"
#include "CReaderEngine.h"
#include "EngineParts.h"
#include "FrameStoreCopies.h"
#include "FrameStores.h"
#include "MrzRenderer.h"
#include "MrzSegmentation.h"
#include "SceneRenderer.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr platform::video::FrameSize kFrame{1280, 960};

// Frames of a scene at rest, each with its own camera noise.
std::vector<cv::Mat> Frames(camsim::SceneRenderer& renderer, const char* document, int count)
{
    if (document != nullptr)
        renderer.Place(document, 0, true);
    else
        renderer.Clear();
    std::vector<cv::Mat> frames;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        renderer.Render(kFrame, 1, 1000, static_cast<uint64_t>(i), bytes);
        // Type 5 sends its frames as they are: upright.
        frames.push_back(cv::Mat(960, 1280, CV_8UC3, bytes.data()).clone());
    }
    return frames;
}

// The camera's copy: the colour store, and the green channel in the grey one.
void LoadStores(const cv::Mat& frame)
{
    frame.copyTo(colourStoreRegion(frame.rows, frame.cols));
    cv::Mat grey = greyStoreMat()(cv::Rect(0, 0, frame.cols, frame.rows));
    cv::extractChannel(frame, grey, 1);
}

struct Figures {
    double medianMs = 0;
    int decoded = 0;
};

Figures Run(CReaderEngine& engine, const std::vector<cv::Mat>& frames, int runs)
{
    std::vector<double> ms;
    Figures f;
    for (int r = 0; r < runs; ++r) {
        for (const cv::Mat& frame : frames) {
            // Every step is a document's first: an attempt, never the give-up.
            engine.ResetDocumentState(0);
            engine.cropFlag = 1;
            LoadStores(frame);
            const double t0 = ThreadCpuMs();
            engine.StepOnFrame();
            ms.push_back(ThreadCpuMs() - t0);
            f.decoded += engine.decodeResult == 2 ? 1 : 0;
        }
    }
    f.medianMs = Percentile(ms, 0.5);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    long long runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && ParseNumber(argv[i + 1], runs) && runs > 0) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: statemachinebench [--runs N]\n");
            return 2;
        }
    }

    camsim::SceneRenderer renderer(0x2004, camsim::HeadSetup::DefaultSizes(), 2);
    camsim::DocumentSetup passport;
    passport.name = "passport";
    passport.render = "td3";
    passport.seed = 3;
    std::string error;
    if (!renderer.AddDocument(passport, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    static mrzrender::MrzRenderer pages;
    mrzrender::Rng rng(11);
    mrzrender::Degradation d = mrzrender::Degradation::Nominal();
    d.pitch = 20;
    const cv::Mat sheetImage = pages.RenderNegativePage(mrzrender::Negative::PlainSheet, d, rng).image;
    const std::string sheetFile = "/tmp/statemachinebench-sheet-" + std::to_string(getpid()) + ".png";
    // The renderer takes a sheet from a file, as a scene does.
    camsim::DocumentSetup sheet;
    sheet.name = "sheet";
    sheet.white = sheetFile;
    if (!cv::imwrite(sheetFile, sheetImage) || !renderer.AddDocument(sheet, error)) {
        std::fprintf(stderr, "cannot draw the sheet: %s\n", error.c_str());
        return 1;
    }
    std::remove(sheetFile.c_str());

    InitMrzWindow(1280, 960);
    const auto engine = CReaderEngine::Create();
    engine->frame = {1280, 960, 575, 5, 0xDC};
    engine->mrzValidation = 1;

    struct Scenario {
        const char* name;
        const char* document;
        Figures figures[2]; // barcode library absent, present
    } scenarios[] = {{"empty glass", nullptr, {}}, {"passport under decode", "passport", {}},
                     {"page without zone", "sheet", {}}};
    for (Scenario& s : scenarios)
        s.figures[0] = Run(*engine, Frames(renderer, s.document, 8), static_cast<int>(runs));

    // The barcode client over the barcode library of the program directory,
    // as the runner loads it; every frame is looked at for a barcode, and
    // the attempts read the zone (barcode decoding of documents off).
    PlugDocumentParts(*engine);
    engine->barcodeClient->Load();
    // A host callback: without one the library decodes nothing.
    engine->barcodeClient->Configure(5, [](void*, int32_t, const char*) {}, nullptr);
    CBarcodeControl::Instance().EnableBarcode(0);
    const bool barcodeLoaded = engine->barcodeClient->Loaded();
    if (barcodeLoaded)
        for (Scenario& s : scenarios)
            s.figures[1] = Run(*engine, Frames(renderer, s.document, 8), static_cast<int>(runs));
    else
        std::fprintf(stderr, "statemachinebench: no barcode library beside the program\n");
    engine->barcodeClient->Unload();

    std::printf("state machine step, 1280 x 960 frames of a type-5 head (%s)\n", MachineName(1).c_str());
    std::printf("%-24s | %-20s | %-20s\n", "", "barcode library absent", "barcode library present");
    std::printf("%-24s | %10s %9s | %10s %9s\n", "scene", "median ms", "decoded", "median ms", "decoded");
    for (const Scenario& s : scenarios) {
        std::printf("%-24s | %10.2f %9d |", s.name, s.figures[0].medianMs, s.figures[0].decoded);
        if (barcodeLoaded)
            std::printf(" %10.2f %9d\n", s.figures[1].medianMs, s.figures[1].decoded);
        else
            std::printf(" %10s %9s\n", "-", "-");
    }
    const double glass = scenarios[0].figures[0].medianMs;
    const double decode = scenarios[1].figures[0].medianMs;
    std::printf("decode step / empty-glass step, barcode library absent: %.1f (target 10 or more)\n",
                glass > 0 ? decode / glass : 0.0);
    if (barcodeLoaded) {
        const double glassWith = scenarios[0].figures[1].medianMs;
        std::printf("decode step / empty-glass step, barcode library present: %.1f\n",
                    glassWith > 0 ? scenarios[1].figures[1].medianMs / glassWith : 0.0);
    }
    return 0;
}
