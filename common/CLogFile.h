// The service's diagnostic log: time-stamped text lines filtered by a level
// mask, continuation text and data traces with a hex dump, in a file that
// rotates through numbered generations (TREVALO.LOG, TREVALO_01.LOG, ...) when
// it reaches its size limit.
//
// Levels: a line passes when its level is 255 or shares a bit with the level
// mask. Lines are written at level 1, data traces at 2, dumps of host output
// at 3, start and end markers at 255.
//
// One lock serialises everything that touches the file: the write, the size
// check and the change of generation, so two threads never rotate at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class CLogFile {
public:
    // The key of the service's settings, from which the version text is read.
    static constexpr const char* kServiceSettingsKey =
        "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters\\Settings";

    static constexpr uint32_t kDefaultMaxSize = 15000000;
    static constexpr uint8_t kDefaultMaxGenerations = 20;
    static constexpr size_t kTextBufferSize = 8192;  // one formatted text, with its zero
    static constexpr size_t kLineBufferSize = 8704;  // stamp and text together, with its zero

    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Sets the append flag (non-zero: an existing file is continued, else it
    // is emptied when opened), then ReadSettings.
    void Setup(const std::string& keyPath, const std::string& title, const std::string& baseName,
               uint32_t append);

    // Reads Log Enabled, Log Max Size, Log Max Generations, Log Level and
    // Log Directory below HKLM\keyPath and, when logging is enabled, opens
    // <directory><baseName>.LOG. Does nothing unless all three are non-empty.
    void ReadSettings(const std::string& keyPath, const std::string& title,
                      const std::string& baseName);

    // Takes a file name apart into base path and extension, reads the
    // starting generation (Log Generation) and opens the file.
    bool SetFileName(const std::string& name);

    // Opens the file of the current generation and writes the header lines.
    bool Open();

    // The core write: the formatted text, continuing the current line.
    // Returns the length of the formatted text, or 0 when nothing was written.
    int Write(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // A line of its own, stamped "dd/mm/yyyy @ HH:MM:SS:mmm: ".
    int WriteStamped(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // A stamped "source<direction>" line, with ": \n" and the hex dump of the
    // data when data is given.
    int WriteTrace(unsigned level, const char* direction, const char* source, const void* data,
                   size_t length);

    // The hex dump of the data as text, 16 items a line with the printable
    // column after each line. When the level bits hold 2 and the level mask
    // does not, every data byte is redacted.
    std::string HexDump(unsigned levelBits, const void* data, size_t length) const;

    std::string GetVersionText() const;
    void SetVersionText(const std::string& text);
    uint8_t GetLevelMask() const { return m_levelMask.load(); }
    void SetLevelMask(uint8_t mask) { m_levelMask.store(mask); }
    uint32_t GetMaxSize() const;
    void SetMaxSize(uint32_t bytes);
    uint8_t GetMaxGenerations() const;
    void SetMaxGenerations(uint8_t count);
    std::string GetKeyPath() const;
    void SetKeyPath(const std::string& keyPath);
    std::string GetTitle() const;
    void SetTitle(const std::string& title);

private:
    bool Passes(unsigned level) const;
    int Emit(unsigned level, const char* text, bool stamped);

    // These run with m_lock held.
    bool OpenLocked();
    void CloseLocked();
    int PutLocked(const char* text);
    int PutStampedLocked(const char* text);
    void RotateIfFullLocked();

    int m_fd = -1;
    mutable std::mutex m_lock;              // guards the file and every member below it
    std::atomic<uint32_t> m_enabled{1};
    std::atomic<uint8_t> m_levelMask{1};
    std::string m_basePath;                 // directory prefix and base name, no extension
    std::string m_extension = ".log";
    std::string m_keyPath;
    std::string m_versionText;
    std::string m_title;
    int m_appendFlag = 0;                   // O_APPEND, or 0 (the file is emptied when opened)
    uint32_t m_maxSize = kDefaultMaxSize;   // 0: no limit
    uint8_t m_maxGenerations = kDefaultMaxGenerations;
    uint8_t m_generation = 0;
    bool m_lineEnd = false;                 // the last text written ended with a line feed
};
