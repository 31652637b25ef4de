#pragma once
#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"

namespace orvane {

// A download's thread: decodes a fetched picture and hands it, or a failure, to the UI loop.
void post_image_outcome(dov::MxpImageOutcome outcome);

}  // namespace orvane
