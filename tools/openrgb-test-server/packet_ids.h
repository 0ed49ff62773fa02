#pragma once

#include <cstdint>

namespace orgb_server {

enum PacketId : uint32_t {
    kControllerCount = 0,
    kControllerData = 1,
    kAck = 10,  // protocol 6, as are the other ids below that 0.9 and 1.0rc3 lack
    kProtocolVersion = 40,
    kSetClientName = 50,
    kSetServerName = 51,
    kSetClientFlags = 52,
    kSetServerFlags = 53,
    kSetClientHostname = 54,
    kSetServerHostname = 55,
    kDeviceListUpdated = 100,
    kDetectionStarted = 101,
    kDetectionProgress = 102,
    kDetectionComplete = 103,
    kRescanDevices = 140,
    kProfileList = 150,
    kSaveProfile = 151,
    kLoadProfile = 152,
    kDeleteProfile = 153,
    kGetActiveProfile = 156,
    kActiveProfileChanged = 157,
    kProfileLoaded = 158,
    kProfileAboutToLoad = 159,
    kProfileListUpdated = 160,
    kClearActiveProfile = 161,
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
    kSignalUpdate = 1150,
};

// The status in a protocol-6 ACK.
enum AckStatus : uint32_t {
    kOk = 0,
    kUnsupported = 2,  // unknown packet id
    kNotAllowed = 3,   // needs the local client
    kInvalidId = 4,
    kInvalidData = 5,  // bad length, index or count
};

// SIGNALUPDATE reasons.
enum UpdateReason : uint32_t {
    kColorsUpdated = 0,
    kModeUpdated = 1,
    kModeSaved = 2,
    kZoneConfigured = 3,
    kSegmentsCleared = 4,
    kSegmentAdded = 5,
};

}  // namespace orgb_server
