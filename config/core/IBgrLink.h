// The boarding-gate reader's HID link, as far as the configuration program
// uses it: the report that sends the reader into its firmware loader.
#pragma once

class IBgrLink {
public:
    virtual ~IBgrLink() = default;
    // Opens the reader (vendor 0x0DB5, product 0x0123), sends the 64-byte
    // report 00 00 08 AA 55 and zeros, waits 200 ms and closes it. False when
    // the reader cannot be opened.
    virtual bool SendUpgradeReport() = 0;
};
