/*
 * Keeps a mutex-guarded fixed array of device records, filled with the help of a built-in table of
 * known devices matched by substring of the device path. Three entry points gather a record's text
 * from different sources: a device's identification reply of tagged '#' fields, a version and
 * serial number with the rest from the table, or a caller-given make, model and version with
 * family and modes from the table. Each hands the text to DeviceInfoStoreAppend, which normalises
 * the version, sizes every field and stores the record in the lowest empty slot, returning that
 * slot or -1. Callers later read, remove, count or clear records by slot number.
 */
#include "CDeviceInfoStore.h"

#include "ByteText.h"
#include "Log.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// A table row's make value 1 selects the second name here; any other value selects the first (see
// MakeName).
const char* const kMakes[] = {"TARSEL", "HHP"};

// First match wins.
const KnownDevice kKnownDeviceTable[CDeviceInfoStore::kKnownDevices] = {
    {"hid#vid_0db5&pid_012a", 0, "SFD", "GLR708", "GLR", 0},
    {"hid#vid_0db5&pid_012b", 0, "SFD", "GLR704", "GLR", 0},
    {"hid#vid_0db5&pid_013b", 0, "SFD", "GLR714", "GLR", 1},
    {"hid#vid_0db5&pid_813b", 0, "SFD", "GLR714", "GLR", 1},
    {"hid#vid_0536&pid_0307", 0, "SFD", "GLR718", "GLR", 0},
    {"hid#vid_0db5&pid_0120", 0, "MFD", "MSR/OCR", "MSR/OCR", 0},
    {"hid#vid_0db5&pid_0137", 0, "SFD", "OCR52x", "OCR", 0},
    {"hid#vid_0db5&pid_013e", 0, "SFD", "OCR52x", "OCR", 1},
    {"hid#vid_0db5&pid_0127", 0, "MFD", "MSR/OCR", "MSR/OCR", 0},
    {"hid#vid_0db5&pid_0122", 0, "MFD", "MSR/OCR", "MSR/OCR", 0},
    {"hid#vid_0db5&pid_0156", 0, "KYB", "ATB638", "MSR/OCR/GLR", 1},
    {"hid#vid_0db5&pid_015b", 0, "SFD", "QCR5X", "MSR", 1},
    {"hid#vid_0db5&pid_0130", 0, "MFD", "GLR726", "MSR/OCR/GLR", 1},
    {"DocuvaneInterface.exe", 0, "MFD", "OCR8xx", "OCR/GLR", 1},
    {"hid#vid_0536&pid_0207", 1, "SFD", "IT4600", "GLR", 1},
    {"hid#vid_0536&pid_0447", 1, "SFD", "IT4600", "GLR", 1},
    {"hid#vid_0536&pid_04c7", 1, "SFD", "IT4600", "GLR", 1},
    {"hid#vid_0536&pid_02e7", 1, "SFD", "IT3800", "GLR", 1},
    {"hid#vid_0c2e&pid_0907", 1, "SFD", "IT1900", "GLR", 1},
    {"hid#vid_0c2e&pid_0b07", 1, "SFD", "IT1300", "GLR", 1},
};

// What an identification reply loses at both ends.
const char kReplyFrame[] = " \x02\x03\x0E\x0F\x1C\x1D\x1E\x1F\r\n\x06";

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // The search resumes past the inserted text, so text just written is not matched again. For
    // example, replacing "JT " with "JT" in "JT 1 JT 2" gives "JT1 JT2".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Cut to `max` characters, then stored zero-terminated in the field.
template <size_t N>
void Fill(char (&field)[N], const std::string& text)
{
    // At most N - 1 bytes are copied, leaving room for the terminator, so text longer than the
    // field is cut again here even after the caller's Left.
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace

const KnownDevice& CDeviceInfoStore::KnownDeviceRow(int index)
{
    // An out-of-range index falls back to row 0 instead of failing, so a -1 from
    // DeviceInfoStoreGetIndex yields the first row.
    if (index < 0 || index >= kKnownDevices)
        index = 0;
    return kKnownDeviceTable[index];
}

const char* CDeviceInfoStore::MakeName(int make)
{
    // Any value other than 1 maps to the first name, so the result is never null.
    return make == 1 ? kMakes[1] : kMakes[0];
}

int CDeviceInfoStore::DeviceInfoStoreGetIndex(const std::string& devicePath)
{
    try {
        // The first row whose path text occurs anywhere in the path wins, by a case-sensitive
        // find, so row order decides between overlapping patterns. -1 means no row matched.
        for (int i = 0; i < kKnownDevices; ++i)
            if (devicePath.find(kKnownDeviceTable[i].pathText) != std::string::npos)
                return i;
        LogPrint(1, "DeviceInfoStoreGetIndex::UNKNOWN DEVICE - DevicePath: %s", devicePath.c_str());
    } catch (const std::exception&) {
        LogPrint(1, "DeviceInfoStoreGetIndex::DevicePath - Exception Error");
    }
    return -1;
}

// devicePath is not used here. The record is built before m_lock is taken, so the lock covers only
// the slot search and the store.
int CDeviceInfoStore::DeviceInfoStoreAppend(const std::string& /*devicePath*/, const std::string& make,
                                            const std::string& model, const std::string& version,
                                            const std::string& serialNo, const std::string& family,
                                            const std::string& modes, int32_t addToQuery)
{
    try {
        LogPrint(1,
                 "DeviceInfoStoreAppend - Adding - Make: %s, Model: %s, Version: %s, SerialNo: %s, "
                 "HardwareFamily: %s, PossibleModes: %s, AddToQuery: %s",
                 make.c_str(), model.c_str(), version.c_str(), serialNo.c_str(), family.c_str(), modes.c_str(),
                 addToQuery != 0 ? "TRUE" : "FALSE");
        std::string v = version;
        // Every "ZVOCRS" is removed. Then, only when the version starts with "QL " or "JT ",
        // ReplaceAll drops the space after every occurrence of that prefix, e.g. "QL 1 QL 2"
        // becomes "QL1 QL2".
        ReplaceAll(v, "ZVOCRS", "");
        if (v.rfind("QL ", 0) == 0)
            ReplaceAll(v, "QL ", "QL");
        else if (v.rfind("JT ", 0) == 0)
            ReplaceAll(v, "JT ", "JT");

        auto record = std::make_unique<DeviceRecord>();
        // Each field passes through bytetext::Left with its own count and then bytetext::Trim
        // before Fill. The serial number's trim set also includes the 0xFF byte.
        Fill(record->Make, bytetext::Trim(bytetext::Left(make, 7)));
        Fill(record->Model, bytetext::Trim(bytetext::Left(model, 8)));
        Fill(record->Version, bytetext::Trim(bytetext::Left(v, 10)));
        Fill(record->SerialNo, bytetext::Trim(bytetext::Left(serialNo, 10), " \t\n\v\f\r\xFF"));
        Fill(record->HardwareFamily, bytetext::Trim(bytetext::Left(family, 3)));
        Fill(record->PossibleModes, bytetext::Trim(bytetext::Left(modes, 11)));
        record->AddToQuery = addToQuery;

        std::lock_guard<std::mutex> guard(m_lock);
        // The lowest empty slot is taken, so slot numbers freed by DeviceInfoStoreRemove are
        // reused. When all kSlots are occupied the loop ends, the unstored record is freed and -1
        // is returned.
        for (int slot = 0; slot < kSlots; ++slot)
            if (!m_slots[slot]) {
                m_slots[slot] = std::move(record);
                return slot;
            }
    } catch (const std::exception& e) {
        LogPrint(1, "DeviceInfoStoreAppend - Exception Error: %s", e.what());
    }
    return -1;
}

int CDeviceInfoStore::DeviceInfoStoreAppendQueryString(const std::string& devicePath, const std::string& queryString)
{
    try {
        std::string make, model, family, version, serialNo, modes;
        int32_t addToQuery = 0;
        // An unknown path is logged by DeviceInfoStoreGetIndex but does not stop this method;
        // every field must then come from the reply.
        const int row = DeviceInfoStoreGetIndex(devicePath);
        if (row >= 0) {
            const KnownDevice& d = kKnownDeviceTable[row];
            make = MakeName(d.make);
            model = d.model;
            family = d.family;
            modes = d.modes;
            addToQuery = d.addToQuery;
        }
        // The reply loses the frame characters at both ends and is wrapped in '#', so its first
        // and last fields are delimited like the rest. For example, "VDABC#MDX1#PV 2.0" gives make
        // ABC, model X1 and version 2.0, and tags in the reply override the table defaults.
        const std::string text = "#" + bytetext::Trim(queryString, kReplyFrame) + "#";
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('#', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string field = text.substr(start, end - start);
            start = end + 1;
            // Pieces of two characters or fewer hold a tag with no value, or come from adjacent
            // '#' marks, and are skipped. Unknown tags fall through every branch and are ignored.
            if (field.size() <= 2)
                continue;
            const std::string tag = field.substr(0, 2);
            const std::string value = bytetext::Trim(field.substr(2));
            if (tag == "VD")
                make = value;
            else if (tag == "MD")
                model = value;
            else if (tag == "HD")
                family = value;
            else if (tag == "PV")
                version = value;
            else if (tag == "SN")
                serialNo = value;
            else if (tag == "PM")
                modes = value;
        }
        // Make, model and version must all be non-empty once the table and the reply are combined;
        // a tag whose value trims to nothing also empties its field. Otherwise nothing is stored.
        if (make.empty() || model.empty() || version.empty()) {
            LogPrint(1, "DeviceInfoStoreAppendQueryString::UNKNOWN DEVICE - DevicePath: %s, QueryString: %s",
                     devicePath.c_str(), queryString.c_str());
            return -1;
        }
        // A row that is not marked for query is still marked when make, model, family, version and
        // modes are all present, whether they came from the table or from the reply.
        if (addToQuery == 0 && !make.empty() && !model.empty() && !family.empty() && !version.empty() &&
            !modes.empty())
            addToQuery = 1;
        return DeviceInfoStoreAppend(devicePath, make, model, version, serialNo, family, modes, addToQuery);
    } catch (const std::exception&) {
        LogPrint(1, "DeviceInfoStoreAppendQueryString::DevicePath - Exception Error");
    }
    return -1;
}

int CDeviceInfoStore::DeviceInfoStoreAppendByPath(const std::string& devicePath, const std::string& version,
                                                  const std::string& serialNo)
{
    try {
        // For a device that reports only a version and serial number, every other field and
        // AddToQuery come from the matched row, and an unknown path stores nothing.
        const int row = DeviceInfoStoreGetIndex(devicePath);
        if (row < 0) {
            LogPrint(1, "DeviceInfoStoreAppend::UNKNOWN DEVICE - DevicePath: %s, Firmware: %s, SerialNumber: %s",
                     devicePath.c_str(), version.c_str(), serialNo.c_str());
            return -1;
        }
        const KnownDevice& d = kKnownDeviceTable[row];
        return DeviceInfoStoreAppend(devicePath, MakeName(d.make), d.model, version, serialNo, d.family, d.modes,
                                     d.addToQuery);
    } catch (const std::exception&) {
        LogPrint(1, "DeviceInfoStoreAppend::DevicePath - Exception Error");
    }
    return -1;
}

int CDeviceInfoStore::DeviceInfoStoreAppendDevice(const std::string& devicePath, const std::string& make,
                                                  const std::string& model, const std::string& version,
                                                  const std::string& serialNo, int32_t addToQuery)
{
    try {
        const int row = DeviceInfoStoreGetIndex(devicePath);
        // The caller supplies everything except family and modes, which come from the matched row.
        // For an unknown path they stay empty, and the record is still stored.
        const std::string family = row >= 0 ? kKnownDeviceTable[row].family : "";
        const std::string modes = row >= 0 ? kKnownDeviceTable[row].modes : "";
        return DeviceInfoStoreAppend(devicePath, make, model, version, serialNo, family, modes, addToQuery);
    } catch (const std::exception& e) {
        LogPrint(1, "DeviceInfoStoreAppend - Exception Error: %s", e.what());
    }
    return -1;
}

void CDeviceInfoStore::DeviceInfoStoreRemove(int slot)
{
    // An out-of-range slot returns before the lock is taken.
    if (slot < 0 || slot >= kSlots)
        return;
    try {
        std::unique_ptr<DeviceRecord> record;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The record is moved out under the lock but logged and freed after the lock is
            // released, and an empty slot just returns.
            record = std::move(m_slots[slot]);
        }
        if (!record)
            return;
        LogPrint(1, "DeviceInfoStoreRemove - Removed - Make: %s, Model: %s, Version: %s, SerialNo: %s",
                 record->Make, record->Model, record->Version, record->SerialNo);
    } catch (const std::exception& e) {
        LogPrint(1, "DeviceInfoStoreRemove - Exception Error: %s", e.what());
    }
}

bool CDeviceInfoStore::DeviceInfoStoreGet(int slot, DeviceRecord& out) const
{
    if (slot < 0 || slot >= kSlots)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_slots[slot])
        return false;
    // The record is copied out under the lock, so the caller's copy stays valid after a later
    // Remove. For an out-of-range or empty slot the method returns false and leaves out unchanged.
    out = *m_slots[slot];
    return true;
}

bool CDeviceInfoStore::DeviceInfoStoreFirstQueryRecord(DeviceRecord& out) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Slots are scanned in index order, so the lowest-numbered record with a non-empty make and
    // model and a nonzero AddToQuery is the one copied out.
    for (const auto& record : m_slots)
        if (record && record->Make[0] != '\0' && record->Model[0] != '\0' && record->AddToQuery != 0) {
            out = *record;
            return true;
        }
    return false;
}

void CDeviceInfoStore::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Every slot is emptied under one lock, so the next append again takes slot 0.
    for (auto& record : m_slots)
        record.reset();
}

int CDeviceInfoStore::Count() const
{
    // The count is taken under the lock, but it can be stale as soon as the lock is released.
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& record : m_slots)
        n += record ? 1 : 0;
    return n;
}
