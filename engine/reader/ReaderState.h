// The engine's shared words: the status record, read and written from every
// thread one word at a time; the callback pairs, each set and read as one
// unit; and the camera's texts as published copies.
#pragma once

#include "Docuvane.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

class StatusWords {
public:
    // In the order of __DOCUVANESTATUS.
    enum Word {
        CameraReady,
        Passport,
        RfidChipPresent,
        Reading,
        DecodeInProgress,
        MrzDecoded,
        RfidDataSent,
        UvImages,
        Rfid,
        ColourImages,
        AutoStop,
        IrImages,
        BadDecode,
        DocumentInProcess,
        kCount
    };

    StatusWords() { Reset(); }

    int32_t Get(Word word) const { return m_words[word].load(); }
    void Set(Word word, int32_t value) { m_words[word].store(value); }
    void Clear(std::initializer_list<Word> words)
    {
        for (const Word w : words)
            m_words[w].store(0);
    }
    // All 0 except ColourImages, 1.
    void Reset();
    // A copy in the record's layout.
    __DOCUVANESTATUS Snapshot() const;

private:
    std::array<std::atomic<int32_t>, kCount> m_words;
};

// A callback and its context.
template <typename Function>
class CallbackPair {
public:
    struct Value {
        Function function = nullptr;
        void* context = nullptr;
    };
    void Set(Function function, void* context)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = {function, context};
    }
    Value Get() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    Value m_value;
};

// The engine's callbacks, all unset at first.
struct EngineCallbacks {
    CallbackPair<RdMrzCallback> mrz;
    CallbackPair<RdImageCallback> image;
    CallbackPair<RdBadDecodeCallback> badDecode;
    CallbackPair<RdChineseCharacterCallback> chinese;
    CallbackPair<RdImageCallback> faceImage;
    CallbackPair<RdRapidImageCallback> rapidImage;
    CallbackPair<RdMultipleImageCallback> multipleImage;
    CallbackPair<RdMultipleImageCallback> multipleChipImage;
    CallbackPair<RdMultipleImageCallback> multipleFaceImage;
    CallbackPair<RdBarcodeCallback> barcode;
    CallbackPair<RdRfidDataCallback> rfidData;
};

// A text one thread rewrites and others read: readers get a copy.
class PublishedText {
public:
    void Set(std::string text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = std::move(text);
    }
    std::string Get() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_text;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};
