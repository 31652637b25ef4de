#pragma once
// IMAGE: the picture behind a placeholder is fetched over HTTP(S), saved under the history
// folder, and the UI is told to show it in the placeholder's place.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "platform/result.hpp"

namespace dov {

// Settings of the picture downloads; shared by every download of a tab.
struct ImageHttpClient {
    std::string user_agent = "orvane/2.0.0";
    std::chrono::seconds connect_timeout{10};
    std::chrono::seconds total_timeout{20};
    // A download slower than this many bytes a second for the given time is given up.
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{10};
    std::size_t max_body = 16 * 1024 * 1024;
    long max_redirects = 3;
};
using SharedHttpClient = std::shared_ptr<const ImageHttpClient>;

struct HttpResponse {
    long status = 0;
    std::string body;
};
// A blocking GET; only http and https, also on redirects; peers' certificates are verified.
// Fails on connection and protocol errors and on a body beyond the size cap.
orvane::Result<HttpResponse> http_get(const ImageHttpClient& client, const std::string& url);

// Downloads run on a pool of their own, at most a few from one server (host and port) at a time,
// so that a slow server holds up only its own pictures; past this many unfinished ones a new
// one fails at once.
inline constexpr std::size_t kDownloadThreads = 8;
inline constexpr std::size_t kDownloadsPerServer = 2;
inline constexpr std::size_t kMostUnfinishedDownloads = 16;

struct MxpImageLoaded {
    std::optional<std::string> path;
    std::int64_t item_id = 0;
    std::uint32_t width = 0, height = 0;
    std::uint64_t tab_id = 0;
};
struct MxpImageFailed {
    vistra::ItemPatch patch;
    std::uint64_t tab_id = 0;
};
using MxpImageOutcome = std::variant<MxpImageLoaded, MxpImageFailed>;
// Posts an outcome to the UI thread.
using ImageOutcomeSink = std::function<void(MxpImageOutcome)>;

// Where pictures are saved: `history_dir` absent means "history" in the working folder.
struct ImageTarget {
    std::string label;
    std::optional<std::filesystem::path> history_dir;
};

std::optional<std::string> save_image_file(const ImageTarget& target, std::string_view file_name,
                                           std::string_view bytes);

// Fetches the picture again for the image menu's "refresh"; a failure leaves the item as it is
// unless the body is empty.
void redownload_image(std::string source, std::uint64_t tab_id, ImageTarget target, std::int64_t item_id,
                      std::int32_t width, std::int32_t height, SharedHttpClient client, ImageOutcomeSink sink);

class MxpImageProcessor : public MxpTagHandler {
public:
    MxpImageProcessor(ImageTarget target, std::uint64_t tab_id, SharedHttpClient client, ImageOutcomeSink sink);

    void handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) override;
    std::vector<std::string> tag_names() const override { return {"IMAGE"}; }
    bool has_post_process() const override { return true; }
    void post_process(std::int64_t old_id, std::int64_t new_id) override;

    struct Request {
        std::string source, file_name;
        std::uint32_t width = 0, height = 0;
    };

private:
    ImageTarget target_;
    SharedHttpClient client_;
    ImageOutcomeSink sink_;
    std::map<std::int64_t, Request> pending_;
    std::uint64_t tab_id_;
};

}  // namespace dov
