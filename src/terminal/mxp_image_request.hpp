#pragma once
#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"

namespace orvane {

// UI thread: answers a content pipeline's request for an image placeholder item.
void handle_mxp_image_request(dov::MxpImageRequest request);

// Any thread: hands a fetched or failed picture to the UI loop.
void post_image_outcome(dov::MxpImageOutcome outcome);

}  // namespace orvane
