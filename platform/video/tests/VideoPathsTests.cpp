/*
 * Checks how a camera's identity becomes the device path the engine uses, and how a video node's
 * sysfs attributes become a DeviceInfo. In these cases vendor and product appear in lowercase hex,
 * an mi_ part appears only when the interface number is set and the device has more than one
 * interface, the instance's separators become ampersands, and an instance with no digits becomes
 * "0".
 */
#include "video/VideoPaths.h"

#include <gtest/gtest.h>

using namespace platform::video;

TEST(VideoPaths, device_path_follows_the_usb_video_rules)
{
    const struct {
        const char* name;
        VideoIdentity id;
        const char* path;
    } cases[] = {
        {"composite head, sysfs instance", {0x0DB5, 0x2004, 0, 2, "1-1.4:1.0"},
         "\\\\?\\usb#vid_0db5&pid_2004&mi_00#1&1&4&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"virtual camera", {0x0DB5, 0x1003, 0, 1, "0&12"},
         "\\\\?\\usb#vid_0db5&pid_1003#0&12#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"no interface number", {0x046D, 0x0825, -1, 3, "2-3:1.0"},
         "\\\\?\\usb#vid_046d&pid_0825#2&3&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
        {"instance without digits", {0x0DB5, 0x2006, 0, 3, "usb"},
         "\\\\?\\usb#vid_0db5&pid_2006&mi_00#0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoDevicePath(c.id), c.path) << c.name;
}

TEST(VideoPaths, sysfs_attributes_name_usb_cameras_only)
{
    VideoSysfsAttributes a;
    a.node = "/dev/video2";
    a.name = "Video Capture 4";
    a.interfaceSysname = "3-2:1.0";
    a.bInterfaceNumber = "00";
    // The leading space in the interface count is accepted: the path still carries mi_00 and the
    // three-interface form.
    a.bNumInterfaces = " 3";
    a.idVendor = "0db5";
    a.idProduct = "2005";
    a.product = "Document Camera";
    DeviceInfo info;
    ASSERT_TRUE(InfoFromSysfs(a, info));
    EXPECT_EQ(info.path, "\\\\?\\usb#vid_0db5&pid_2005&mi_00#3&2&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    EXPECT_EQ(info.node, "/dev/video2");
    EXPECT_EQ(info.friendlyName, "Document Camera");
    EXPECT_EQ(info.productId, 0x2005);
    EXPECT_EQ(info.interfaceNumber, 0);

    // A product id text out of range, or none (a camera not on USB), gives no
    // device the engine could name.
    for (const char* bad : {"", "12345", "zz"}) {
        // Each copy differs from the accepted attributes only in the product id, so each refusal
        // rests on that field alone.
        VideoSysfsAttributes b = a;
        b.idProduct = bad;
        EXPECT_FALSE(InfoFromSysfs(b, info)) << bad;
    }
}
