#include "PhotoReader.h"

#include "CardCommands.h"
#include "FieldDecoding.h"

#include <algorithm>

namespace {

std::size_t ChunkLength(std::size_t chunk) {
    return std::min(PhotoChunkLength, PhotoAreaLength - chunk * PhotoChunkLength);
}

} // namespace

std::string PhotoChunkCommand(std::size_t chunk) {
    return ReadBinaryCommand(static_cast<std::uint16_t>(PhotoAreaOffset + chunk * PhotoChunkLength),
                             static_cast<std::uint8_t>(ChunkLength(chunk)));
}

bool ReadCardPhoto(const SendApduFn& send, std::vector<std::uint8_t>& photo, const PhotoProgressFn& onChunk,
                   std::string_view getResponsePrefix) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(PhotoAreaLength);
    for (std::size_t chunk = 0; chunk < PhotoChunkCount; ++chunk) {
        if (onChunk)
            onChunk(static_cast<int>(chunk + 1));
        std::string response;
        if (!SendWithGetResponse(send, PhotoChunkCommand(chunk), response, getResponsePrefix))
            return false;
        const std::string data = HexToText(response);
        // Anything but the full chunk would shift every later byte of the image.
        if (data.size() != ChunkLength(chunk))
            return false;
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    photo = std::move(bytes);
    return true;
}
