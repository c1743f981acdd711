// Manager threads started by discovery over a fake service, against device
// models served from the test's thread (several at once where needed): raw
// reports, lookups in the device-information store, and the checks that every
// manager of a reader shares.
#pragma once

#include "CDeviceDiscovery.h"
#include "FakeManagerHost.h"
#include "ManagerTestSupport.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>

namespace managers_testing {

inline hidsim::Command Report(const hidsim::Bytes& report)
{
    hidsim::Command c;
    c.kind = hidsim::Command::Kind::Report;
    c.data = report;
    return c;
}

// A report of `length` bytes: `head`, then `data`, then zeros.
inline hidsim::Bytes ReportOf(size_t length, std::initializer_list<uint8_t> head, const std::string& data = {})
{
    hidsim::Bytes r(head);
    r.insert(r.end(), data.begin(), data.end());
    r.resize(length, 0);
    return r;
}

// Serves every player in turn until pred holds or ms pass.
template <typename Pred>
bool ServeAllUntil(std::initializer_list<hidsim::Player*> players, Pred pred, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        for (hidsim::Player* p : players)
            p->Serve(5);
    }
    return true;
}

// The stored record whose hardware family is `family`.
inline bool RecordOfFamily(const CDeviceInfoStore& store, const std::string& family, DeviceRecord& out)
{
    for (int slot = 0; slot < CDeviceInfoStore::kSlots; ++slot)
        if (store.DeviceInfoStoreGet(slot, out) && family == out.HardwareFamily)
            return true;
    return false;
}

inline bool RecordOfVersion(const CDeviceInfoStore& store, const std::string& version, DeviceRecord& out)
{
    for (int slot = 0; slot < CDeviceInfoStore::kSlots; ++slot)
        if (store.DeviceInfoStoreGet(slot, out) && version == out.Version)
            return true;
    return false;
}

// The host's readiness reaches the device: "not ready" first, then "ready"
// once the host is.
template <typename Model>
void ExpectReadinessFollowsHost(hidsim::Player& player, Model& model, FakeManagerHost& host)
{
    ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReady() == 0; }));
    host.hostReady = true;
    ASSERT_TRUE(ServeUntil(player, [&] { return model.HostReady() == 1; }));
}

// A passport read sent by the device lands on the queue as its `queued`-th
// message, complete with its two lines.
inline void ExpectPassportQueued(hidsim::Player& player, FakeManagerHost& host, size_t queued)
{
    ASSERT_TRUE(player.Run({Send(Td3Read())}));
    ASSERT_TRUE(ServeUntil(player, [&] { return host.QueueSize() == queued; }));
    std::lock_guard<std::mutex> g(host.lock);
    EXPECT_EQ(host.queue[queued - 1]->GetDataKind(), 2);
    EXPECT_EQ(host.queue[queued - 1]->GetLineCount(), 2);
}

// The device goes away: its managers end, uncount it and free their slots.
inline void ExpectUnplugEndsManagers(hidsim::Player& player, FakeManagerHost& host)
{
    player.Unplug();
    ASSERT_TRUE(ServeUntil(player, [&] { return host.Running() == 0; }));
    EXPECT_EQ(host.count.load(), 0);
    EXPECT_EQ(host.store.Count(), 0);
}

class ManagerDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(common::testing::SetUpServiceLog(1, 3));
        host.settings["Manage0744"] = 1;
    }
    void TearDown() override
    {
        host.stop = true;
        host.JoinAll(5000);
    }

    platform::testing::TempRoot root;
    std::atomic<bool> playerStop{false};
    FakeManagerHost host;
    CDeviceDiscovery discovery{host, host.deadline, host.deferred};
};

} // namespace managers_testing
