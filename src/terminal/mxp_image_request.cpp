#include "terminal/mxp_image_request.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"

namespace orvane {

void handle_mxp_image_request(dov::MxpImageRequest request) {
    auto sent = request.reply.send(vistra::box_item(dov::placeholder_item(request.tag)));
    if (!sent) SPDLOG_LOGGER_ERROR(log::get("orvane::ui_utils"), "回送空白图片失败：{}", sent.error().message);
}

void post_image_outcome(dov::MxpImageOutcome outcome) {
    std::visit(Overloaded{
                   [](dov::MxpImageLoaded& loaded) {
                       dov::send_ui_message(dov::ui::MxpImageLoaded{std::move(loaded.path), loaded.item_id,
                                                                    loaded.width, loaded.height, loaded.tab_id});
                   },
                   [](dov::MxpImageFailed& failed) {
                       dov::send_ui_message(dov::ui::MxpImageFailed{std::move(failed.patch), failed.tab_id});
                   },
               },
               outcome);
}

}  // namespace orvane
