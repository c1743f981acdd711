// The engine's static objects have one owner, built when the library loads and
// destroyed when it unloads. It builds them in a fixed order (the face finder,
// the engine log closed, the stopwatch table, the colour frame store cleared,
// the time-out table; the parts of the engine add theirs in their place: the
// crop engine and the capture object, the face finder with its two face-crop
// bitmaps, the document-image and chip-face bitmaps, the stable-image test) and,
// when it is destroyed, destroys the engine object first, while everything the
// engine may still use in its destructor is alive.
#pragma once

#include <memory>
#include <mutex>

class CCropAndRotate;
class CFaceFinder;
class CImageCapture;
class StableImageTracked;
namespace openCvBitmapGlobal {
class OpenCvBitmap;
}

// The base of the engine object, so the owner can destroy it.
class EngineObject {
public:
    virtual ~EngineObject() = default;
};

class EngineStatics {
public:
    EngineStatics();
    ~EngineStatics();
    EngineStatics(const EngineStatics&) = delete;
    EngineStatics& operator=(const EngineStatics&) = delete;

    // The library's owner.
    static EngineStatics& Instance();

    // Takes the engine object; an engine held before is destroyed first.
    void AdoptEngine(std::unique_ptr<EngineObject> engine);
    EngineObject* Engine() const { return m_engine.get(); }
    void DestroyEngine();

    // The engine's one face finder.
    CFaceFinder& FaceFinder() { return *m_faceFinder; }
    // The crop-and-rotate engine and the capture object over it.
    CCropAndRotate& CropEngine() { return *m_crop; }
    CImageCapture& ImageCapture() { return *m_capture; }
    // The bitmap of each delivered document image and the bad-decode image
    // (runner only), and that of the chip's face, made by the card read
    // under its lock.
    openCvBitmapGlobal::OpenCvBitmap& DocumentImageBitmap() { return *m_documentBitmap; }
    openCvBitmapGlobal::OpenCvBitmap& ChipFaceBitmap() { return *m_chipFaceBitmap; }
    std::mutex& ChipFaceLock() { return m_chipFaceLock; }
    // The stable-image test of the document state machine.
    StableImageTracked& StableImage() { return *m_stableImage; }

private:
    std::unique_ptr<CCropAndRotate> m_crop;
    std::unique_ptr<CImageCapture> m_capture;
    std::unique_ptr<CFaceFinder> m_faceFinder;
    std::unique_ptr<openCvBitmapGlobal::OpenCvBitmap> m_documentBitmap;
    std::unique_ptr<openCvBitmapGlobal::OpenCvBitmap> m_chipFaceBitmap;
    std::mutex m_chipFaceLock;
    std::unique_ptr<StableImageTracked> m_stableImage;
    std::unique_ptr<EngineObject> m_engine;
};
