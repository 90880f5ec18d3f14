#include "PhotoReader.h"

#include "CardCommands.h"
#include "FieldDecoding.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* Failed = "Read picture failed: ";

std::size_t ChunkLength(std::size_t chunk) {
    return std::min(PhotoChunkLength, PhotoAreaLength - chunk * PhotoChunkLength);
}

std::string PartText(std::size_t chunk) {
    return "part " + std::to_string(chunk + 1) + " of " + std::to_string(PhotoChunkCount);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string Damaged(const std::string& what) {
    return std::string(Failed) + "the card's picture is damaged (" + what + ")";
}

// Start-of-frame markers: C0..CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool IsStandalone(std::uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

std::string PhotoChunkCommand(std::size_t chunk) {
    return ReadBinaryCommand(static_cast<std::uint16_t>(PhotoAreaOffset + chunk * PhotoChunkLength),
                             static_cast<std::uint8_t>(ChunkLength(chunk)));
}

PhotoReadResult ReadCardPhoto(const SendApduFn& send, std::vector<std::uint8_t>& photo, const PhotoProgressFn& onChunk,
                              std::string_view getResponsePrefix) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(PhotoAreaLength);
    for (std::size_t chunk = 0; chunk < PhotoChunkCount; ++chunk) {
        if (onChunk)
            onChunk(static_cast<int>(chunk + 1));
        std::string response;
        if (!SendWithGetResponse(send, PhotoChunkCommand(chunk), response, getResponsePrefix))
            return {PhotoReadStatus::ExchangeFailed, std::string(Failed) + "no answer to " + PartText(chunk)};
        const std::string data = HexToText(response);
        // Anything but the full chunk would shift every later byte of the image.
        if (data.size() != ChunkLength(chunk))
            return {PhotoReadStatus::ShortChunk, std::string(Failed) + PartText(chunk) + " came back with " +
                                                     std::to_string(data.size()) + " of " +
                                                     std::to_string(ChunkLength(chunk)) + " bytes"};
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    photo = std::move(bytes);
    return {};
}

std::string PhotoPictureProblem(const std::vector<std::uint8_t>& area) {
    if (std::all_of(area.begin(), area.end(), [](std::uint8_t b) { return b == 0; }))
        return std::string(Failed) + "the card's photo area is empty";
    if (area.size() < 4 || area[0] != 0xFF || area[1] != 0xD8 || area[2] != 0xFF)
        return std::string(Failed) + "the card's photo area holds no JPEG picture (it starts " + HexBytes(area, 4) +
               ")";

    bool frame = false;
    std::size_t at = 2;
    for (;;) {
        if (at >= area.size() || area[at] != 0xFF)
            return Damaged("no marker at byte " + std::to_string(at));
        while (at < area.size() && area[at] == 0xFF) // fill bytes before a marker
            ++at;
        if (at >= area.size())
            return Damaged("it ends in the middle of a marker");
        const std::uint8_t marker = area[at++];
        if (IsStandalone(marker))
            continue;
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9)
            return Damaged(marker == 0xD9 ? "it ends before its image data"
                                          : "a misplaced marker at byte " + std::to_string(at - 1));
        if (at + 2 > area.size())
            return Damaged("it ends in the middle of a segment");
        const std::size_t length = (std::size_t{area[at]} << 8) | area[at + 1];
        if (length < 2 || at + length > area.size())
            return Damaged("a segment at byte " + std::to_string(at - 2) + " runs past the photo area");
        frame = frame || IsFrameMarker(marker);
        at += length;
        if (marker == 0xDA) // start of scan: the image data follows
            return frame ? std::string() : Damaged("image data without a frame header");
    }
}
