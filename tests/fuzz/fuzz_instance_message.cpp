// The instance message reader against arbitrary bytes in arbitrary pieces: it takes exactly the
// bytes before the first NUL when there are at most MaxMessage of them, and refuses anything
// longer or anything that ends without a NUL.

#include "fuzz_support.h"
#include "player/platform/instance_channel.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using kestrune::platform::MaxMessage;
using kestrune::platform::MessageReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool peerEnds = in.ConsumeBool();
    std::string sent;
    MessageReader reader;
    while (in.remaining_bytes() > 0) {
        const std::string chunk = in.ConsumeRandomLengthString(2 * MaxMessage);
        sent += chunk;
        reader.addBytes(chunk);
    }
    if (peerEnds)
        reader.peerClosed();

    using Status = MessageReader::Status;
    const size_t nul = sent.find('\0');
    if (nul != std::string::npos && nul <= MaxMessage) {
        FUZZ_CHECK(reader.status() == Status::Complete);
        FUZZ_CHECK(reader.message() == sent.substr(0, nul));
    } else if (sent.size() > MaxMessage || peerEnds) {
        FUZZ_CHECK(reader.status() == Status::Refused);
        FUZZ_CHECK(reader.message().empty());
    } else {
        FUZZ_CHECK(reader.status() == Status::Incomplete);
    }
    return 0;
}
