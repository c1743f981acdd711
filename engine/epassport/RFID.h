// The ePassport reader. Its card-independent half opens the eMRTD
// application, runs Basic Access Control, reads EF.COM, the wanted data groups
// and EF.SOD under secure messaging, and takes the holder's face from DG2,
// through a CardTransport. Its PC/SC half finds the readers, connects to the
// card and runs each read on a card-read thread under a time limit.
#pragma once

#include "BacContext.h"
#include "CardTransport.h"
#include "ChipLog.h"
#include "ChipRandom.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace epassport {

// What the read needs from the engine's MRZ result: three texts, each with its
// check digit.
struct ChipMrz {
    std::string documentNumber;
    std::string dateOfBirth;
    std::string dateOfExpiry;
};

// One file of the chip. `length` is the file's length from its head (tag,
// length bytes, value); `data` holds that many bytes once the file has been
// read (zeros where no block arrived).
struct GroupRecord {
    int32_t length = 0;
    std::vector<uint8_t> data;
    int32_t presentInEfCom = 0;
    int32_t readComplete = 0;
};

enum class FaceImageFormat {
    None,
    Jpeg,
    Jpeg2000File,
    Jpeg2000Codestream,
    Unknown,
};

// The face image of DG2's first facial record, as stored on the chip.
struct ChipFace {
    FaceImageFormat format = FaceImageFormat::None;
    std::vector<uint8_t> image;
};

struct CardReadJob;
void ReadCardThreadProc(std::shared_ptr<CardReadJob> job);

class RFID {
public:
    static constexpr int kRecordCount = 22;
    static constexpr int kEfComRecord = 20;
    static constexpr int kEfSodRecord = 21;
    // Blocks of READ BINARY.
    static constexpr size_t kBlockSize = 224;
    // The plain READ BINARY reaches offsets below 0x8000; longer files fail.
    static constexpr size_t kMaxFileLength = 0x8000;
    // Each block must start within this time of the previous one.
    static constexpr uint32_t kBlockTimeoutMs = 1100;

    // The PC/SC half.
    static constexpr int kMaxReaders = 4;
    // Names this long or longer are passed over.
    static constexpr size_t kReaderNameSlot = 100;
    // A read's first block must start within this time of Read.
    static constexpr uint32_t kReadLimitMs = 8000;
    static constexpr uint32_t kReadPollMs = 10;
    // How long a given-up card-read thread is waited for.
    static constexpr uint32_t kGiveUpJoinMs = 1500;

    RFID();
    ~RFID();
    RFID(const RFID&) = delete;
    RFID& operator=(const RFID&) = delete;

    // The escape command of the reader (SmartCard::Control), sent with 3 at
    // every Initialise (unless a given-up read still runs) and with 1 after
    // every successful Disconnect.
    void SetEscape(std::function<void(uint8_t argument)> escape) { m_escape = std::move(escape); }

    // 1 when a context exists and the readers were listed. The list is made
    // anew each time; a context the resource manager lost is replaced. 0
    // without a PC/SC call while a given-up card-read thread still runs.
    int Initialise();
    // With -1: the index of the first listed reader that holds a card, else
    // -1. A failed status query counts as no card.
    int CardAvailable(int reader);
    // Connects exclusively (T0 or T1) to the reader of that index, releasing
    // a card handle still held first. 1 when connected.
    int Connect(int reader);
    // 1 when the card was released.
    int Disconnect();
    // Reads the chip of the connected card on a card-read thread; 1 when it
    // was read within the time limit, and the records and the face are then
    // this reader's.
    int Read(const ChipMrz& mrz);
    // The same over a transport of the caller's.
    int Read(const ChipMrz& mrz, std::shared_ptr<CardTransport> card);

    // The listed readers' names, and the reader connected to (-1: none).
    std::vector<std::string> ReaderNames() const;
    int ConnectedReader() const { return m_connected; }
    // True while a card-read thread of a given-up read still runs.
    bool ReadStillRunning() const;

    void SetLogHook(ChipLogHook hook)
    {
        m_logHook = hook;
        m_log.SetHook(std::move(hook));
    }
    // RND.IFD and K.IFD from `random` instead of the kernel's generator.
    void SetRandomSource(RandomSource random) { m_random = std::move(random); }

    // The ICAO read. 1 when EF.COM was read and parsed (the single files may
    // have failed: see their records), 0 otherwise.
    int ReadCardData(CardTransport& card, const ChipMrz& mrz);

    // Reads one file into its record; secure messaging when secure is 1.
    // 1 when the whole file was read.
    int ReadFile(CardTransport& card, BacContext& bac, int record, uint8_t tag, uint8_t fileIdHigh,
                 uint8_t fileIdLow, int secure);

    // Sets the present-in-EF.COM flags from EF.COM's tag list. 0 when EF.COM
    // has no data.
    int ParseEfCom();

    // Walks DG2 to the first facial record and takes its image. 1 when a face
    // image was found.
    int DecodeDG2();

    // Takes the image of an ISO/IEC 19794-5 facial record. 1 when the record
    // holds image data.
    int DecodeFaceData(const uint8_t* block, size_t length);

    // 1 when the answer's status word is accepted (9000, 6282).
    int CheckStatusWord(const char* label, const uint8_t* answer, size_t length);

    void LogScardError(const char* label, long code);

    // The read deadline (a tick count; 0 = none). A block starts only while it
    // is set and moves it on by kBlockTimeoutMs; a successful read clears it.
    uint32_t ReadDeadline() const { return m_readDeadline.load(); }
    void SetReadDeadline(uint32_t tick) { m_readDeadline.store(tick); }

    // Records 1 to 16 are DG1 to DG16, 20 EF.COM, 21 EF.SOD.
    GroupRecord groups[kRecordCount];
    // Bit i - 1 asks for DG i, bit 19 for EF.COM, bit 20 for EF.SOD.
    std::atomic<int32_t> dataGroupMask{2};
    ChipFace chipFace;

private:
    friend void ReadCardThreadProc(std::shared_ptr<CardReadJob> job);

    enum class Exchange { Ok, TransmitFailed, Refused, NotVerified };

    // Sends one command (wrapped when secure) and returns the answer's data in
    // `data` (plain, without status word) with its status word.
    Exchange Send(CardTransport& card, BacContext& bac, bool secure, uint8_t ins, uint8_t p1, uint8_t p2,
                  uint8_t le, const uint8_t* body, size_t bodyLength, const char* label,
                  std::vector<uint8_t>& data, uint16_t& statusWord, long& code);

    // What access control left: session keys set (Secure); no access
    // control offered or accepted, the context cleared and the files read
    // plain (Plain); or an EXTERNAL AUTHENTICATE answer that the chip's
    // status word accepted but whose check failed (NotVerified).
    enum class Access { Secure, Plain, NotVerified };

    // GET CHALLENGE and EXTERNAL AUTHENTICATE.
    Access RunBac(CardTransport& card, BacContext& bac);

    // Before a file under secure messaging: when the last protected exchange
    // failed the SSC is out of step, so access control runs again. False when
    // it fails: the read stops.
    bool KeepSessionUsable(CardTransport& card, BacContext& bac, int secure);

    // Establishes a context; false (logged) on failure.
    bool EstablishContext();
    // Lists the readers into the slots; the manager's result.
    long ListReaders();
    void ReleaseCard();
    void Escape(uint8_t argument);
    // Frees the data of every record; lengths stay.
    void FreeRecordData();

    ChipLog m_log;
    ChipLogHook m_logHook;
    RandomSource m_random;
    std::atomic<uint32_t> m_readDeadline{0};
    bool m_sessionBroken = false;

    std::function<void(uint8_t)> m_escape;
    // The resource manager's context and card handle (kept out of this
    // header: the library's types clash with the engine's).
    struct Handles;
    std::unique_ptr<Handles> m_pcsc;
    int m_connected = -1;
    std::vector<std::string> m_readerNames;
    // The read in progress or the given-up read whose thread still runs,
    // and that thread.
    std::shared_ptr<CardReadJob> m_job;
    std::thread m_thread;
};

// One chip read, shared by the reader and its card-read thread: copies of the
// keys and the mask, its own records, face and deadline, and the running flag
// (set before the thread is created). A thread the reader has to let go of
// keeps its job alive until it ends.
struct CardReadJob {
    ChipMrz mrz;
    RFID reading;
    std::shared_ptr<CardTransport> card;
    std::atomic<int> running{0};
};

// The card-read thread: reads the chip into the job, then clears the running
// flag.
void ReadCardThreadProc(std::shared_ptr<CardReadJob> job);

} // namespace epassport
