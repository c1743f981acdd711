// What the bridge reports when the flatbed reader attaches, and how it goes
// into the device-information store. The body is five fields separated by
// CR LF: firmware text, serial number, barcode status (0: the barcode scanner
// is enabled), RFID status (1: an RFID reader is fitted and enabled) and
// hardware type.
#pragma once

#include <cstdint>
#include <string>

struct FlatbedDeviceInfo {
    std::string firmware;
    std::string serialNo;
    int32_t barcodeStatus = -1;
    int32_t rfidStatus = -1;
    int32_t hardwareType = -1;

    // Takes the fields of an attach body; a field the body lacks keeps its
    // value. The texts are kept as sent, without white space at their ends.
    void Parse(const std::string& body);

    // The firmware text as stored: upper-cased, without "CAMERA", "FPGA" and
    // spaces, ';' made '-', trimmed of space, ';', '-', CR and LF
    // ("Camera 0102; FPGA 0304" -> "0102-0304").
    std::string StoredFirmware() const;
    // The serial number without '-', trimmed the same way.
    std::string StoredSerialNo() const;
    // "OCR", then "/GLR" with the barcode scanner, "/RFD" with the RFID reader.
    std::string Modes() const;
    // "MFD" for a reader of more than one mode, else "SFD".
    std::string Family() const;
};
