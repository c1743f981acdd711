// The output side of the host handler: one message taken off the data queue
// becomes output text by the settings of its data kind and goes to host link
// 1, to the keyboard-handler pipe, or nowhere. Also the scan for a data kind
// routed to the keyboard-handler pipe, which the 500 ms duties run.
#pragma once

#include "ByteText.h"
#include "CData.h"
#include "HostCommandMachine.h"
#include "KeyboardHandlerPipe.h"

#include <cstdint>
#include <memory>

class CNTService;

namespace hostoutput {

// The output text of a message by the settings of its data kind: the kind's
// parse-rule program when its Parsing is set (logged "PO;"), else the
// customer airline's format when Aurelan is set, else the Format setting.
// For a barcode the AuxPort setting is applied to the message first.
ByteText OutputText(CData& message, const CNTService& settings, uint32_t useDle, uint32_t format,
                    uint32_t outputType);

// Sends one message on its way (the handler owns it; it is gone afterwards):
// held or dropped by the machine in polled mode, else formatted and routed by
// the kind's OutputType: 1 the keyboard-handler pipe, 2 nowhere, any other
// host link 1 through the port.
void OutputMessage(std::unique_ptr<CData> message, const CNTService& settings, HostCommandMachine& machine,
                   HostCommandPort& port, const char* keyboardPipe = keyboardpipe::kPipeName);

// True when the OutputType of some section "Settings\n", n from 0 to 9, is 1.
bool AnyKindRoutedToKeyboard(const CNTService& settings);

} // namespace hostoutput
