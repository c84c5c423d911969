// Stream family: IBStream (state reading and writing) and ISizeableStream.
#pragma once

#include "vst3/base.h"

namespace vst3 {

// Seek modes of IBStream::seek.
inline constexpr int32 kIBSeekSet = 0;  // from the start
inline constexpr int32 kIBSeekCur = 1;  // from the current position
inline constexpr int32 kIBSeekEnd = 2;  // from the end

class IBStream : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // The count out-parameters may be null.
    virtual tresult VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;        // slot 3
    virtual tresult VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;    // slot 4
    virtual tresult VST3_API seek(int64 pos, int32 mode, int64* result) = 0;                     // slot 5
    virtual tresult VST3_API tell(int64* pos) = 0;                                               // slot 6

protected:
    ~IBStream() = default;
};

class ISizeableStream : public FUnknown {
public:
    static constexpr InterfaceId kIid = makeId(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

    virtual tresult VST3_API getStreamSize(int64* size) = 0;  // slot 3
    virtual tresult VST3_API setStreamSize(int64 size) = 0;   // slot 4

protected:
    ~ISizeableStream() = default;
};

}  // namespace vst3
