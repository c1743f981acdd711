/*
 * Keeps one process-wide scan that matches USB instance ids against a table of known chip readers
 * and stores the last result atomically for other threads. AddKnownReaders must have run for a
 * scan to find anything; with an empty table every device gives 0.
 */
#include "CRfidHardwareScan.h"

#include "MachineUsbSource.h"

CRfidHardwareScan& CRfidHardwareScan::Instance()
{
    // Never destroyed: a runner that is let go may still scan while the
    // process ends.
    static CRfidHardwareScan* const scan = new CRfidHardwareScan;
    return *scan;
}

void CRfidHardwareScan::AddKnownReaders()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_built.load() != 0)
        return;
    m_known.push_back({"VID_0DB5", "PID_0138", 1});
    m_known.push_back({"VID_0DB5", "PID_0128", 2});
    m_built = 1;
}

void CRfidHardwareScan::Scan()
{
    MachineUsbSource source;
    Scan(source);
}

void CRfidHardwareScan::Scan(UsbDeviceSource& source)
{
    int32_t result = kNoDevices;
    // The first matching id decides. An empty list leaves -1, and a list with no match leaves 0.
    for (const std::string& id : source.InstanceIds()) {
        result = Match(id);
        if (result != 0)
            break;
    }
    m_result = result;
}

int32_t CRfidHardwareScan::Match(const std::string& deviceId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const KnownReader& reader : m_known)
        if (deviceId.find(reader.vendor) != std::string::npos && deviceId.find(reader.product) != std::string::npos)
            return reader.result;
    return 0;
}
