#include "terminal/mxp_image_request.hpp"

#include "platform/log.hpp"

namespace orvane {

void handle_mxp_image_request(dov::MxpImageRequest request) {
    auto sent = request.reply.send(vistra::box_item(dov::placeholder_item(request.tag)));
    if (!sent) SPDLOG_LOGGER_ERROR(log::get("orvane::ui_utils"), "回送空白图片失败：{}", sent.error().message);
}

}  // namespace orvane
