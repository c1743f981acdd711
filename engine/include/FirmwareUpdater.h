/*
 * The outside firmware updater as the engine calls it. The module
 * FirmwareUpdater.DLL (<program directory>/libFirmwareUpdater.so) exports
 * GetFirmwareUpdater, which gives an object whose first member points to a
 * table of ten operations; each takes the object first. The engine calls
 * slots 0, 2, 3, 4, 5, 7, 8 and 9; slots 1 and 6 are there and never called.
 * The values passed to slots 2 to 5 and every result belong to the updater:
 * the engine passes them through untouched.
 */
#ifndef FIRMWARE_UPDATER_H
#define FIRMWARE_UPDATER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IFirmwareUpdater IFirmwareUpdater;

typedef struct IFirmwareUpdaterTable {
    /* 0 */ void (*SetDevice)(IFirmwareUpdater* self, intptr_t vendorId, intptr_t productId);
    /* 1 */ void (*Unused1)(IFirmwareUpdater* self);
    /* 2 */ uint8_t (*GetFPGAFirmwareVersion)(IFirmwareUpdater* self, intptr_t a, intptr_t b, intptr_t c);
    /* 3 */ uint8_t (*GetCameraFirmwareVersion)(IFirmwareUpdater* self, intptr_t a, intptr_t b, intptr_t c);
    /* 4 */ uint8_t (*GetFirmwareFileVersion)(IFirmwareUpdater* self, intptr_t a, intptr_t b, intptr_t c,
                                              intptr_t d);
    /* 5 */ uint8_t (*ProgramFirmware)(IFirmwareUpdater* self, intptr_t value);
    /* 6 */ void (*Unused6)(IFirmwareUpdater* self);
    /* 7 */ int (*GetPercentageComplete)(IFirmwareUpdater* self);
    /* 8 */ int (*GetSystemStatus)(IFirmwareUpdater* self);
    /* 9 */ int (*GetProgrammingStatus)(IFirmwareUpdater* self);
} IFirmwareUpdaterTable;

struct IFirmwareUpdater {
    const IFirmwareUpdaterTable* table;
};

/* The module's one export the engine looks up; null when it has no updater. */
typedef IFirmwareUpdater* (*GetFirmwareUpdaterFn)(intptr_t a, intptr_t b);
#define FIRMWARE_UPDATER_EXPORT "GetFirmwareUpdater"
#define FIRMWARE_UPDATER_MODULE "FirmwareUpdater.DLL"

#ifdef __cplusplus
}
#endif

#endif
