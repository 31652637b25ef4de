#pragma once
// The picture of the connection-code window: the watcher link as a QR code with the logo over
// its centre.
#include "platform/result.hpp"

#include <string>
#include <vector>

namespace orvane {

// Square RGB pixels, 3 bytes a pixel, rows from the top.
struct QrPicture {
    int side = 0;
    int modules = 0;  // per side, quiet zone left out
    std::vector<unsigned char> rgb;
};

// Encodes `text` at error-correction level M with a quiet zone of 4 modules; each module takes
// as many whole pixels as the side needs to reach `min_side`. The logo covers the centre eighth.
Result<QrPicture> make_qr_picture(const std::string& text, int min_side);

}  // namespace orvane
