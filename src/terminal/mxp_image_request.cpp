#include "terminal/mxp_image_request.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "vistra_richdisplay/image_patch.hpp"

namespace orvane {

void post_image_outcome(dov::MxpImageOutcome outcome) {
    std::visit(Overloaded{
                   // Decoded here, on the download's thread: the UI thread only puts the pixels in.
                   // A file that cannot be decoded shows "decoding failed" in the picture's place.
                   [](dov::MxpImageLoaded& loaded) {
                       if (!loaded.path) return;
                       dov::send_ui_message(dov::ui::MxpImageLoaded{
                           vistra::image_file_patch(*loaded.path, loaded.item_id, static_cast<std::int32_t>(loaded.width),
                                                    static_cast<std::int32_t>(loaded.height)),
                           loaded.tab_id});
                   },
                   [](dov::MxpImageFailed& failed) {
                       dov::send_ui_message(dov::ui::MxpImageFailed{std::move(failed.patch), failed.tab_id});
                   },
               },
               outcome);
}

}  // namespace orvane
