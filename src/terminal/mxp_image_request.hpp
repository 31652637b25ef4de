#pragma once
#include "dov_azu_support/data_parsers/mxp_processor.hpp"

namespace orvane {

// UI thread: answers a content pipeline's request for an image placeholder item.
void handle_mxp_image_request(dov::MxpImageRequest request);

}  // namespace orvane
