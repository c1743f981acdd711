// The sounder patterns the engine plays on the camera head. The head decides
// what each sounds like; the engine only sends the number.
#pragma once

enum SounderPattern : int {
    kSoundGoodRead = 1,        // a good read, a barcode read, a camera ready
    kSoundBadRead = 2,         // a bad decode, a mis-read
    kSoundServiceBadRead = 5,  // sent for 2 while the service-sounder flag is set
    kSoundServiceGoodRead = 6, // sent for 1 while the service-sounder flag is set
};

// The pattern the head is sent for `pattern`.
constexpr int SounderPatternSent(int pattern, int serviceSounder)
{
    if (serviceSounder != 1)
        return pattern;
    return pattern == kSoundGoodRead ? kSoundServiceGoodRead : pattern == kSoundBadRead ? kSoundServiceBadRead : pattern;
}
