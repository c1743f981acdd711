// The discovery rules over device paths.
#include "DiscoveryRules.h"

#include "ServiceLogCapture.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

namespace {

using K = ManagerKind;

// The prefix "\\?\" is 4 characters, which is why an id at the start of the path is found at
// position 4.
std::string PathOf(const std::string& id)
{
    return "\\\\?\\" + id + "#0&3&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

TEST(DiscoveryRules, each_path_starts_the_managers_of_its_rule)
{
    struct Case {
        const char* id;
        DiscoverySwitches switches;
        std::vector<K> expected;
    };
    // The defaults leave Manage0744 off. The other three sets each change the switches from that.
    const DiscoverySwitches on;  // ATBOCR 1, Manage0744 0, ManageHHPHID 1
    const DiscoverySwitches noAtbocr{0, 0, 1};
    const DiscoverySwitches with0744{1, 1, 1};
    const DiscoverySwitches noHhp{1, 0, 0};
    // Notes: pid_0122&mi_00 is in no list. GLR726 ignores ATBOCR, and engines ignore ManageHHPHID.
    // The 0c2e and 0536 imagers need a pid ending in 7.
    const Case cases[] = {
        {"hid#vid_0db5&pid_0120&mi_00", on, {K::ATBOCRInput}},
        {"hid#vid_0db5&pid_0120&mi_01", on, {K::ATBOCROutput}},
        {"hid#vid_0db5&pid_0137&mi_00", on, {K::ATBOCRInput}},
        {"hid#vid_0db5&pid_0137&mi_01", on, {K::ATBOCROutput}},
        {"hid#vid_0db5&pid_0122&mi_02", on, {K::ATBOCRInput}},
        {"hid#vid_0db5&pid_0122&mi_03", on, {K::ATBOCROutput}},
        {"hid#vid_0db5&pid_0122&mi_00", on, {}},
        {"hid#vid_0db5&pid_0156&mi_02", on, {K::ATBOCRInputOutput}},
        {"hid#vid_0db5&pid_013e", on, {K::ATBOCRInputOutput}},
        {"hid#vid_0db5&pid_0127&mi_02", on, {K::ATBOCRInputOutput}},
        {"hid#vid_0db5&pid_015b&mi_00", on, {K::ATBOCRInputOutput}},
        {"hid#vid_0db5&pid_0120&mi_00", noAtbocr, {}},
        {"hid#vid_0db5&pid_013e", noAtbocr, {}},
        {"hid#vid_0744&pid_001d&mi_02", on, {}},
        {"hid#vid_0744&pid_001d&mi_02", with0744, {K::DoHid}},
        {"hid#vid_0db5&pid_0130", noAtbocr, {K::GLR726}},
        {"hid#vid_0db5&pid_813b", on, {K::XModem}},
        {"hid#vid_0db5&pid_012a", on, {K::HHP}},
        {"hid#vid_0db5&pid_013b", noHhp, {K::HHP}},
        {"hid#vid_0536&pid_0307", noHhp, {K::HHP}},
        {"hid#vid_0c2e&pid_0b07", on, {K::HHP}},
        {"hid#vid_0c2e&pid_0b06", on, {}},
        {"hid#vid_0536&pid_02e7", on, {K::HHP}},
        {"hid#vid_0536&pid_02e7", noHhp, {}},
        // Case-sensitive: upper-case paths match nothing.
        {"HID#VID_0DB5&PID_0120&MI_00", on, {}},
        {"hid#vid_1234&pid_0007", on, {}},
    };
    platform::testing::TempRoot root;
    for (const Case& c : cases)
        EXPECT_EQ(MatchManagerRules(PathOf(c.id), c.switches), c.expected) << c.id;
}

TEST(DiscoveryRules, imager_rule_logs_the_path_and_the_position_of_the_second_vendor)
{
    platform::testing::TempRoot root;
    ASSERT_TRUE(common::testing::SetUpServiceLog(1));
    const std::string a = PathOf("hid#vid_0c2e&pid_0b06");
    const std::string b = PathOf("hid#vid_0536&pid_0207");
    // Both paths reach the imager rule, so each logs its line whether or not it is accepted.
    MatchManagerRules(a, DiscoverySwitches{});
    MatchManagerRules(b, DiscoverySwitches{});
    const std::string log = common::testing::ServiceLogText();
    EXPECT_NE(log.find("DeviceArrival::HHP Device - Device Path:- " + a + " - Find: 4\n"), std::string::npos);
    // Only the 0c2e text is searched for, so the 0536 path logs -1.
    EXPECT_NE(log.find("DeviceArrival::HHP Device - Device Path:- " + b + " - Find: -1\n"), std::string::npos);
}

} // namespace
