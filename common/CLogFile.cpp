#include "CLogFile.h"

#include "LogFile.h"
#include "Root.h"
#include "registry/Registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace reg = platform::reg;

namespace {

constexpr mode_t kFileMode = 0640;
constexpr uint32_t kSettingsRights = reg::kKeyRead | reg::kKeyCreateSubKey | reg::kKeySetValue;
constexpr size_t kVersionPartMax = 20;   // BetaText, InstallVersion
constexpr size_t kDirectoryMax = 1023;   // Log Directory
constexpr size_t kMaxLeadingBreaks = 5;

// The build's date and time, "Jan 14 2015 @ 09:31:53".
constexpr const char* kBuildStamp = __DATE__ " @ " __TIME__;

std::string Trim(const std::string& text)
{
    static const char* const kBlanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Up to five leading CR or LF characters are skipped.
const char* SkipLeadingBreaks(const char* text)
{
    for (size_t i = 0; i < kMaxLeadingBreaks && (*text == '\r' || *text == '\n'); ++i)
        ++text;
    return text;
}

reg::Status OpenSettings(const std::string& keyPath, reg::Key& key)
{
    // Opened, never created: a missing key leaves every value at its default.
    return reg::Key::Open(reg::Hive::LocalMachine, keyPath, kSettingsRights, key);
}

// A 4-byte value; a failed read keeps the default. A shorter value fills only
// its own bytes of a zeroed result.
void ReadDword(const reg::Key& key, const char* name, uint32_t& value)
{
    uint8_t bytes[4] = {};
    uint32_t size = sizeof bytes;
    if (key.QueryValue(name, nullptr, bytes, &size) != reg::kSuccess)
        return;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A string value of at most maxBytes bytes, REG_SZ or REG_EXPAND_SZ. The text
// ends at its first zero or at the end of the data actually read, so a value
// stored without its terminating zero is never read past.
bool ReadString(const reg::Key& key, const char* name, size_t maxBytes, std::string& out)
{
    std::vector<char> buf(maxBytes);
    uint32_t type = reg::kRegNone;
    uint32_t size = static_cast<uint32_t>(maxBytes);
    if (key.QueryValue(name, &type, buf.data(), &size) != reg::kSuccess)
        return false;
    if (type != reg::kRegSz && type != reg::kRegExpandSz)
        return false;
    // Only a text that ends with its terminating zero within what was read.
    const size_t got = size < maxBytes ? size : maxBytes;
    if (got == 0 || buf[got - 1] != '\0')
        return false;
    out.assign(buf.data(), strnlen(buf.data(), got));
    return true;
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Local wall-clock time with milliseconds.
struct Now {
    struct tm local {};
    unsigned ms = 0;
};

Now CurrentTime()
{
    Now now;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &now.local);
    now.ms = static_cast<unsigned>(ts.tv_nsec / 1000000);
    return now;
}

} // namespace

CLogFile::CLogFile()
{
    // The version text: "<BetaText> v<InstallVersion>", each part and the
    // whole trimmed; empty when the service's key cannot be opened.
    try {
        reg::Key key;
        if (OpenSettings(kServiceSettingsKey, key) != reg::kSuccess)
            return;
        std::string beta;
        std::string install;
        ReadString(key, "BetaText", kVersionPartMax, beta);
        ReadString(key, "InstallVersion", kVersionPartMax, install);
        m_versionText = Trim(Trim(beta) + " v" + install);
    } catch (...) {
        m_versionText.clear();
    }
}

CLogFile::~CLogFile()
{
    std::lock_guard<std::mutex> lock(m_lock);
    CloseLocked();
}

void CLogFile::Setup(const std::string& keyPath, const std::string& title,
                     const std::string& baseName, uint32_t append)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_appendFlag = append != 0 ? O_APPEND : 0;
    }
    ReadSettings(keyPath, title, baseName);
}

void CLogFile::ReadSettings(const std::string& keyPath, const std::string& title,
                            const std::string& baseName)
{
    if (keyPath.empty() || title.empty() || baseName.empty())
        return;
    try {
        uint32_t enabled = 0;
        uint32_t maxSize = kDefaultMaxSize;
        uint32_t maxGenerations = kDefaultMaxGenerations;
        uint32_t level = 1;
        std::string directory;

        reg::Key key;
        if (OpenSettings(keyPath, key) == reg::kSuccess) {
            ReadDword(key, "Log Enabled", enabled);
            ReadDword(key, "Log Max Size", maxSize);
            ReadDword(key, "Log Max Generations", maxGenerations);
            ReadDword(key, "Log Level", level);
            ReadString(key, "Log Directory", kDirectoryMax, directory);
            key.Close();
        }
        if (enabled != 0) {
            if (level == 0)
                level = 1;
            if (maxSize == 0)
                maxSize = kDefaultMaxSize;
            if (maxGenerations == 0)
                maxGenerations = kDefaultMaxGenerations;
        }

        m_enabled.store(enabled);
        m_levelMask.store(static_cast<uint8_t>(level & 0xFF));
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_maxSize = maxSize;
            m_maxGenerations = static_cast<uint8_t>(maxGenerations & 0xFF);
            m_keyPath = keyPath;
            m_title = title;
        }

        if (enabled != 0) {
            // The directory text is a plain prefix: it ends with '/' or the
            // base name is glued to it.
            if (directory.empty())
                directory = platform::LogDirectory();
            SetFileName(directory + baseName + ".LOG");
        }
    } catch (...) {
    }
}

bool CLogFile::SetFileName(const std::string& name)
{
    std::string base = Trim(name);
    std::string extension;
    if (base.size() >= 4 && base[base.size() - 4] == '.') {
        // Only the extension at the end is taken off; the same four
        // characters elsewhere in the name (a directory "x.LOG.d/") stay.
        extension = base.substr(base.size() - 4);
        base.erase(base.size() - 4);
    }

    std::string keyPath;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_generation = 0;
        keyPath = m_keyPath;
    }

    uint8_t generation = 0;
    if (!keyPath.empty()) {
        reg::Key key;
        if (OpenSettings(keyPath, key) == reg::kSuccess) {
            uint32_t type = reg::kRegNone;
            uint32_t value = 0;
            uint32_t size = sizeof value;
            if (key.QueryValue("Log Generation", &type, &value, &size) == reg::kSuccess &&
                type == reg::kRegDword && size == sizeof value)
                generation = static_cast<uint8_t>(value & 0xFF);
        }
    }

    std::lock_guard<std::mutex> lock(m_lock);
    if (!extension.empty())
        m_extension = extension;
    m_basePath = base;
    m_generation = generation;
    return OpenLocked();
}

bool CLogFile::Open()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return OpenLocked();
}

bool CLogFile::OpenLocked()
{
    CloseLocked();
    if (m_basePath.empty())
        return false;

    std::string name;
    if (m_generation == 0 || m_generation >= m_maxGenerations) {
        m_generation = 0;
        name = m_basePath + m_extension;
    } else {
        char number[8];
        snprintf(number, sizeof number, "_%02d", static_cast<int>(m_generation));
        name = m_basePath + number + m_extension;
    }

    // Never through a link, never anything but a regular file: the service
    // runs as root and the log directory is a setting.
    const int fd = platform::OpenLogFileForWriting(name, m_appendFlag != 0, m_appendFlag == 0, kFileMode);
    if (fd < 0)
        return false;
    // The umask must not change the file's mode.
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != kFileMode)
        fchmod(fd, kFileMode);
    lseek(fd, 0, SEEK_END);
    m_fd = fd;

    // The header. It never triggers a rotation itself, so a size limit below
    // the header's length cannot make the opening recurse.
    if (m_enabled.load() != 0) {
        PutLocked("\n\n\n");
        PutStampedLocked((m_title + " Compiled: " + kBuildStamp).c_str());
        if (!m_versionText.empty())
            PutStampedLocked(("Qel Version: " + m_versionText).c_str());
        PutStampedLocked("CLogFile::Open - <<<LOG STARTS>>>\n\n\n");
    }
    return true;
}

void CLogFile::CloseLocked()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool CLogFile::Passes(unsigned level) const
{
    return level == 255 || (level & m_levelMask.load()) != 0;
}

int CLogFile::Write(unsigned level, const char* format, ...)
{
    if (m_enabled.load() == 0 || !Passes(level) || format == nullptr)
        return 0;
    char text[kLineBufferSize];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    return Emit(level, text, false);
}

int CLogFile::WriteStamped(unsigned level, const char* format, ...)
{
    if (m_enabled.load() == 0 || !Passes(level) || format == nullptr)
        return 0;
    char text[kTextBufferSize];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return 0;
    return Emit(level, SkipLeadingBreaks(text), true);
}

int CLogFile::WriteTrace(unsigned level, const char* direction, const char* source,
                         const void* data, size_t length)
{
    if (m_enabled.load() == 0 || !Passes(level))
        return 0;
    try {
        std::string text = source != nullptr ? source : "";
        text += '<';
        text += direction != nullptr ? direction : "";
        text += '>';
        if (data != nullptr) {
            // The line is cut at kTextBufferSize anyway; dumping more than
            // fits would only cost time (2048 bytes make over 9000 characters).
            constexpr size_t kMaxTraced = 2048;
            text += ": \n";
            text += HexDump(level, data, length < kMaxTraced ? length : kMaxTraced);
        }
        text += '\n';
        return WriteStamped(level, "%s", text.c_str());
    } catch (...) {
        return 0;
    }
}

int CLogFile::Emit(unsigned level, const char* text, bool stamped)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_enabled.load() == 0 || m_basePath.empty() || !Passes(level))
        return 0;
    if (m_fd < 0 && !OpenLocked())
        return 0;
    const int written = stamped ? PutStampedLocked(text) : PutLocked(text);
    RotateIfFullLocked();
    return written;
}

int CLogFile::PutLocked(const char* text)
{
    const size_t length = strlen(text);
    const char* rest = m_lineEnd ? SkipLeadingBreaks(text) : text;
    const size_t restLength = length - static_cast<size_t>(rest - text);
    if (restLength > 0) {
        if (m_fd < 0 || !WriteAll(m_fd, rest, restLength))
            return 0;
        m_lineEnd = rest[restLength - 1] == '\n';
    }
    return static_cast<int>(length);
}

int CLogFile::PutStampedLocked(const char* text)
{
    const Now now = CurrentTime();
    char date[64];
    if (strftime(date, sizeof date, "%d/%m/%Y @ %H:%M:%S", &now.local) == 0)
        date[0] = '\0';
    char line[kLineBufferSize];
    snprintf(line, sizeof line, "\n%s:%03u: %s", date, now.ms, text);
    return PutLocked(line);
}

void CLogFile::RotateIfFullLocked()
{
    if (m_fd < 0 || m_maxSize == 0)
        return;
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || st.st_size < static_cast<off_t>(m_maxSize))
        return;
    // The next generation always starts empty.
    CloseLocked();
    m_appendFlag = 0;
    ++m_generation;
    OpenLocked();
}

std::string CLogFile::HexDump(unsigned levelBits, const void* data, size_t length) const
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr)
        length = 0;
    // Masked dumps carry no data: every byte is redacted, only the layout,
    // the count of bytes and the marker remain.
    const bool masked = (levelBits & 2) != 0 && (m_levelMask.load() & 2) == 0;

    std::string out;
    std::string column;
    unsigned items = 0; // items on the current line
    auto addItem = [&](const char* item, char shown) {
        out += item;
        column += shown;
        ++items;
        if (items == 16) {
            out += "     \t";
            out += column;
            out += '\n';
            column.clear();
            items = 0;
        } else if (items % 4 == 0) {
            out += ' ';
        }
    };

    if (masked)
        addItem(CurrentTime().ms % 2 != 0 ? "JX " : "KV ", '.');
    for (size_t i = 0; i < length; ++i) {
        if (masked) {
            addItem("** ", '*');
        } else {
            char item[4];
            snprintf(item, sizeof item, "%02x ", bytes[i]);
            addItem(item, bytes[i] >= 0x20 && bytes[i] <= 0x7F ? static_cast<char>(bytes[i]) : '.');
        }
    }
    if (!column.empty()) {
        while (items < 16) {
            out += "   ";
            ++items;
            if (items % 4 == 0 && items < 16)
                out += ' ';
        }
        out += "     \t";
        out += column;
    }
    return out;
}

std::string CLogFile::GetVersionText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_versionText;
}

void CLogFile::SetVersionText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_versionText = text;
}

uint32_t CLogFile::GetMaxSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_maxSize;
}

void CLogFile::SetMaxSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_maxSize = bytes;
}

uint8_t CLogFile::GetMaxGenerations() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_maxGenerations;
}

void CLogFile::SetMaxGenerations(uint8_t count)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_maxGenerations = count;
}

std::string CLogFile::GetKeyPath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keyPath;
}

void CLogFile::SetKeyPath(const std::string& keyPath)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_keyPath = keyPath;
}

std::string CLogFile::GetTitle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_title;
}

void CLogFile::SetTitle(const std::string& title)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_title = title;
}
