#pragma once

#include "CardReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The photograph area of the card: 5118 bytes from 0x017B, one JPEG followed by the card's
// own padding. The whole area is the photo file, whatever the image's own length.
inline constexpr std::uint16_t PhotoAreaOffset = 0x017B;
inline constexpr std::size_t PhotoAreaLength = 5118;
inline constexpr std::size_t PhotoChunkLength = 250;
inline constexpr std::size_t PhotoChunkCount = 21; // 20 of 250 bytes and a last one of 118

// READ BINARY for chunk 0..20 ("80B0017B0200FA" .. "80B01503020076").
std::string PhotoChunkCommand(std::size_t chunk);

// Told the 1-based number of the chunk about to be sent (1..21), so a progress bar can follow.
using PhotoProgressFn = std::function<void(int position)>;

enum class PhotoReadStatus {
    Complete,
    ExchangeFailed, // the exchange itself failed (the card pulled out); the card channel has said so
    ShortChunk,     // a chunk came back without its data or with the wrong length (an error status word)
};

// How step 3's chunk reads ended. Error is one line for the log panel when the status is not Complete.
struct PhotoReadResult {
    PhotoReadStatus Status = PhotoReadStatus::Complete;
    std::string Error;

    bool Ok() const { return Status == PhotoReadStatus::Complete; }
};

// Step 3's 21 chunk reads, in order, each fetched with GET RESPONSE (`getResponsePrefix` + the
// count) when the card answers 61xx.
// A failed exchange, or a chunk that does not bring exactly its length, ends the read at once:
// sends nothing more, leaves `photo` untouched, so no partial or repeated-chunk photo ever comes
// out, and says which chunk failed. On success `photo` holds all 5118 bytes of the area.
PhotoReadResult ReadCardPhoto(const SendApduFn& send, std::vector<std::uint8_t>& photo,
                              const PhotoProgressFn& onChunk = {},
                              std::string_view getResponsePrefix = GetResponsePrefix);

// Why the photo area read from a card holds no picture, as one line for the log panel; "" when
// it holds a JPEG whose structure is sound (start of image, well-formed segments, a frame header
// and image data), followed by anything (the card's padding). Whether the image data decodes is
// the decoder's to say. Never reads outside `area`.
std::string PhotoPictureProblem(const std::vector<std::uint8_t>& area);

// The line for a picture whose structure is sound but that the decoder refuses.
inline constexpr const char* PhotoNotDecodedText = "Read picture failed: the card's picture cannot be decoded";
