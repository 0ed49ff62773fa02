/*
 * Names the packet ids carried in a header's third 32-bit word; the enum is unscoped, so they
 * convert to uint32_t without a cast.
 */
#pragma once

#include <cstdint>

namespace ortest {

enum PacketId : uint32_t {
    kControllerCount = 0,
    kControllerData = 1,
    kProtocolVersion = 40,
    kSetClientName = 50,
    // broadcast_device_list_updated sends this as a literal 100, so the two must stay equal.
    kDeviceListUpdated = 100,
    kRescanDevices = 140,
    kProfileList = 150,
    kSaveProfile = 151,
    kLoadProfile = 152,
    kDeleteProfile = 153,
    kPluginList = 200,
    kPluginSpecific = 201,
    kResizeZone = 1000,
    kClearSegments = 1001,
    kAddSegment = 1002,
    kUpdateLeds = 1050,
    kUpdateZoneLeds = 1051,
    kUpdateSingleLed = 1052,
    kSetCustomMode = 1100,
    kUpdateMode = 1101,
    kSaveMode = 1102,
};

}  // namespace ortest
