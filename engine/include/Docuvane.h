/*
 * The public C interface of the flatbed engine library (libDocuvane.so):
 * the rd exports, the callback types, the two exported records and the
 * window notification codes. Hosts bind the exports by name at run time.
 *
 * Everything a callback receives belongs to the engine and is valid only
 * during the call; the host copies what it keeps. Callbacks are registered
 * as (function, context) pairs and get the context as their first argument.
 */
#ifndef DOCUVANE_H
#define DOCUVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef DOCUVANE_API
#define DOCUVANE_API __attribute__((visibility("default")))
#endif

typedef int32_t BOOL;
typedef uint8_t BYTE;

/* A string of UTF-16 units; the 32-bit byte length (without the terminating
 * zero unit) sits in the four bytes before the first unit. Null is the empty
 * string. The platform's string functions (platform/bstr) make and free them. */
#ifdef __cplusplus
typedef char16_t* BSTR;
#else
typedef uint16_t* BSTR;
#endif

/* Handles of the platform's bitmap and window tables (ids, never pointers). */
typedef uintptr_t HBITMAP;
typedef uintptr_t HWND;

/* The reader's state: 14 consecutive 32-bit words. */
typedef struct __DOCUVANESTATUS {
    int32_t CameraReady;
    int32_t Passport;
    int32_t RfidChipPresent;
    int32_t Reading;
    int32_t DecodeInProgress;
    int32_t MrzDecoded;
    int32_t RfidDataSent;
    int32_t UvImages;
    int32_t Rfid;
    int32_t ColourImages;
    int32_t AutoStop;
    int32_t IrImages;
    int32_t BadDecode;
    int32_t DocumentInProcess;
} __DOCUVANESTATUS;

/* One decoded MRZ: the whole MRZ (each row followed by "\n") and eleven
 * fields cut out of it; 12 consecutive string handles. */
typedef struct __DOCUVANEMRZDATA {
    BSTR Mrz;
    BSTR DocumentNumber;
    BSTR DateOfBirth;
    BSTR DateOfExpiry;
    BSTR IssuingState;
    BSTR Nationality;
    BSTR Surname;
    BSTR GivenNames;
    BSTR DocumentCode;
    BSTR OptionalData;
    BSTR OptionalData2;
    BSTR Sex;
} __DOCUVANEMRZDATA;

#ifdef __cplusplus
static_assert(sizeof(__DOCUVANESTATUS) == 56, "__DOCUVANESTATUS is 14 words");
static_assert(sizeof(__DOCUVANEMRZDATA) == 12 * sizeof(BSTR), "__DOCUVANEMRZDATA is 12 handles");
#else
_Static_assert(sizeof(__DOCUVANESTATUS) == 56, "__DOCUVANESTATUS is 14 words");
_Static_assert(sizeof(__DOCUVANEMRZDATA) == 12 * sizeof(BSTR), "__DOCUVANEMRZDATA is 12 handles");
#endif

/* Image types of the image callbacks. */
enum {
    RD_IMAGE_IR = 0,
    RD_IMAGE_COLOUR = 1,
    RD_IMAGE_UV = 2,
    RD_IMAGE_CHIP_FACE = 3,
    RD_IMAGE_IDLE = 4, /* a single image taken under the idle light */
};

/* Format bits of the multiple-image callbacks. */
enum {
    RD_FORMAT_BMP = 1,
    RD_FORMAT_JPEG = 2,
    RD_FORMAT_PNG = 4,
    RD_FORMAT_TIFF = 8,
};

/* Window notifications: WM_READER_NOTIFY with the code in wParam, 0 in lParam. */
#define WM_READER_NOTIFY 1125     /* WM_USER + 101 */
#define WM_READER_TAKE_IMAGE 1028 /* WM_USER + 4 */

enum {
    RN_DOCUMENT_DETECTED = 0,
    RN_DOCUMENT_REMOVED = 1,
    RN_MRZ_DECODED = 2,
    RN_BAD_DECODE = 3,
    RN_DOCUMENT_DONE = 4,
    RN_CAMERA_READY = 5,
    RN_CAMERA_LOST = 6,
    RN_CAMERA_FAILED = 7,
    RN_RUNNER_STARTED = 8,
};

/* Callback types. */
typedef void (*RdMrzCallback)(void* context, __DOCUVANEMRZDATA* mrz);
typedef void (*RdImageCallback)(void* context, int imageType, HBITMAP bitmap);
typedef void (*RdBadDecodeCallback)(void* context, BSTR textSoFar, HBITMAP irImage);
typedef void (*RdChineseCharacterCallback)(void* context, uint16_t* codes /* four */);
typedef void (*RdRapidImageCallback)(void* context, int sequence, double secondsSincePrevious,
                                     HBITMAP frame);
typedef void (*RdMultipleImageCallback)(void* context, int imageType, uint8_t* bytes, int count,
                                        int formatBit);
typedef void (*RdRfidDataCallback)(void* context, uint8_t* data, int count, unsigned groupBit);
typedef void (*RdBarcodeCallback)(void* context, int32_t symbology, const char* text);

/* Life cycle. */
DOCUVANE_API BOOL rdInitialiseReader(int irImages, int colourImages, int uvImages, int rfid,
                                     int autoStop);
DOCUVANE_API BOOL rdStartRead(void);
DOCUVANE_API BOOL rdStopRead(void);
DOCUVANE_API BOOL rdTerminate(void);
DOCUVANE_API BOOL rdQueryReaderState(__DOCUVANESTATUS* out);
DOCUVANE_API BOOL rdSethWnd(HWND host);
DOCUVANE_API int rdCheckDocuvaneUsage(void);

/* Callback registration: (function, context); a null function switches the
 * callback off. */
DOCUVANE_API BOOL rdRegisterMrzCallback(RdMrzCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterImageCallback(RdImageCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterBadDecodeCallback(RdBadDecodeCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterChineseCharacterCallback(RdChineseCharacterCallback callback,
                                                     void* context);
DOCUVANE_API BOOL rdRegisterFaceDetectImageCallback(RdImageCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterRapidImageCallback(RdRapidImageCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterMultipleImageCallback(RdMultipleImageCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterMultipleRFIDImageCallback(RdMultipleImageCallback callback,
                                                      void* context);
DOCUVANE_API BOOL rdRegisterMultipleFaceImageCallback(RdMultipleImageCallback callback,
                                                      void* context);
DOCUVANE_API BOOL rdRegisterBarcodeCallback(RdBarcodeCallback callback, void* context);
DOCUVANE_API BOOL rdRegisterRFIDDataCallback(RdRfidDataCallback callback, void* context);

/* Options. */
DOCUVANE_API void rdSetMRZValidation(int on);
DOCUVANE_API int rdGetMRZValidation(void);
DOCUVANE_API void rdSetSounder(int on);
DOCUVANE_API BOOL rdEnableTrevaloSounder(int on);
DOCUVANE_API void rdEnableCropAndRotate(int on);
DOCUVANE_API void rdSelectImageCaptureResolution(unsigned index);
DOCUVANE_API BOOL rdBadDecodeImageType(int ir, int colour, int uv, int badDecodeImage);
DOCUVANE_API void rdSetFaceDetectionBorder(float xPercent, float yPercent);
DOCUVANE_API void rdSetFaceDetectionBorderIndependent(float left, float top, float right,
                                                      float bottom);
DOCUVANE_API void rdSetIRFaceDetect(int on);
DOCUVANE_API void rdRotateGetImage(int on);
DOCUVANE_API void rdSetAirportMode(int mode);
DOCUVANE_API BOOL rdSetDataGroupsRequired(int mask);
DOCUVANE_API void rdSetDetectionConditions(unsigned n);
DOCUVANE_API BOOL rdRapidCapture(int on);
DOCUVANE_API void rdRegisterImageFormats(int mask);
DOCUVANE_API void rdRegisterRFIDImageFormats(int mask);
DOCUVANE_API void rdRegisterFaceImageFormats(int mask);

/* Queries. The three text queries take the buffer size in *length; when it
 * is smaller than the text length plus one they set *length to the text
 * length and return 0, else they copy the text with its zero, set *length to
 * the text length and return 1. */
DOCUVANE_API int rdGetHardwareType(void);
DOCUVANE_API BOOL rdGetFirmwareVersion(char* buffer, unsigned* length);
DOCUVANE_API BOOL rdGetSerialNumber(char* buffer, unsigned* length);
DOCUVANE_API BOOL rdGetVideoVersion(char* buffer, unsigned* length);
DOCUVANE_API int rdGetNVRAMValue(int id);
DOCUVANE_API int rdRfidHardwareStatus(void);
DOCUVANE_API int rdCheckOCRBAlignment(void);
DOCUVANE_API int rdCheckfontOCRB(void);
DOCUVANE_API BYTE rdRapidImages(void);

/* Device actions. */
DOCUVANE_API BOOL rdGetImage(int illumination, int highResolution);
DOCUVANE_API BOOL rdSounderDirect(int pattern);
DOCUVANE_API BOOL rdSetGreenBeacon(int on, int durationMs);
DOCUVANE_API BOOL rdSetRedBeacon(int on, int durationMs);
DOCUVANE_API BOOL rdResetCamera(void);

/* Firmware update; the values are passed through to the outside updater. */
DOCUVANE_API BOOL rdIsFirmwareDllLoaded(void);
DOCUVANE_API BOOL rdEnterFirmwareUpdateMode(void);
DOCUVANE_API BOOL rdExitFirmwareUpdateMode(void);
DOCUVANE_API BYTE rdGetFPGAFirmwareVersion(intptr_t a, intptr_t b, intptr_t c);
DOCUVANE_API BYTE rdGetCameraFirmwareVersion(intptr_t a, intptr_t b, intptr_t c);
DOCUVANE_API BYTE rdGetFirmwareFileVersion(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
DOCUVANE_API BYTE rdProgramFirmware(intptr_t value);
DOCUVANE_API int rdGetPercentageComplete(void);
DOCUVANE_API int rdGetSystemStatus(void);
DOCUVANE_API int rdGetProgrammingStatus(void);
DOCUVANE_API BYTE rdIsUnitProgramming(void);

/* Barcode client. */
DOCUVANE_API BYTE rdEnableBarcode(BYTE on);
DOCUVANE_API int rdIsBarcodeEnabled(void);
DOCUVANE_API BYTE rdSetBarcodeDecodeStatus(int index, int on);
DOCUVANE_API unsigned rdSetBarcodeStateMachine(unsigned n);
DOCUVANE_API unsigned rdSetDecodeOrder(unsigned n);

#ifdef __cplusplus
}
#endif

#endif /* DOCUVANE_H */
