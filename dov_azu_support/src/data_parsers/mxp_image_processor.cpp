#include <utility>

#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"

#include <curl/curl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <deque>
#include <mutex>
#include <sstream>
#include <vector>

#include "dov_azu_support/history_file.hpp"
#include "platform/log.hpp"

namespace dov {
namespace {

auto logger() { return orvane::log::get("dov_azu_support::data_parsers::mxp_image_processor"); }

struct ImageInfo {
    std::optional<std::string> file_name, url;
    std::uint32_t width = 0, height = 0;
    std::optional<std::string> align;
};

std::string debug_form(const ImageInfo& info) {
    auto opt = [](const std::optional<std::string>& s) { return s ? "Some(\"" + *s + "\")" : std::string("None"); };
    std::ostringstream out;
    out << "ImageInfo { file_name: " << opt(info.file_name) << ", url: " << opt(info.url) << ", width: " << info.width
        << ", height: " << info.height << ", align: " << opt(info.align) << " }";
    return out.str();
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::uint32_t read_u32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 16;
}

void mark_failed(PacketList& packets, std::size_t first) {
    if (first >= packets.size()) return;
    auto* data = std::get_if<vistra::packet::Data>(&packets[first]);
    if (!data) return;
    data->item->text = "failed";
    SPDLOG_LOGGER_WARN(logger(), "MXP图片关键属性缺失，无法加载图片！");
}

struct Body {
    std::string bytes;
    std::size_t cap = 0;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    std::size_t n = size * count;
    if (body->bytes.size() + n > body->cap) return 0;  // aborts the transfer
    body->bytes.append(data, n);
    return n;
}

void post_failed(const ImageOutcomeSink& sink, std::int64_t item_id, std::uint64_t tab_id, std::string text) {
    vistra::ItemPatch patch;
    patch.id = item_id;
    patch.text = std::move(text);
    if (sink) sink(MxpImageFailed{std::move(patch), tab_id});
}

// The whole fetch; `first` downloads report every failure, re-downloads only an empty body.
void fetch_image(const MxpImageProcessor::Request& request, const ImageTarget& target, const ImageHttpClient& client,
                 std::int64_t item_id, std::uint64_t tab_id, const ImageOutcomeSink& sink, bool first) {
    auto failed = [&] {
        if (first) post_failed(sink, item_id, tab_id, "download failed");
    };
    auto response = http_get(client, request.source);
    if (!response) {
        std::string_view message = response.error().message;
        if (message.starts_with("body:"))
            SPDLOG_LOGGER_ERROR(logger(), "下载图片内容时出错: {}", message.substr(5));
        else
            SPDLOG_LOGGER_ERROR(logger(), "图片下载失败：{}", message);
        return failed();
    }
    long status = response.value().status;
    if (status < 200 || status > 299) {
        SPDLOG_LOGGER_ERROR(logger(), "下载图片时出错: {}", status);
        if (status >= 400 && status <= 599)
            SPDLOG_LOGGER_ERROR(logger(), "下载图片时连接服务器出错: HTTP status {}", status);
        return failed();
    }
    if (response.value().body.empty()) return post_failed(sink, item_id, tab_id, "download failed");
    auto path = save_image_file(target, request.file_name, response.value().body);
    // Without a saved file the placeholder would say "loading..." for good.
    if (!path) return post_failed(sink, item_id, tab_id, "download failed");
    if (sink) sink(MxpImageLoaded{std::move(path), item_id, request.width, request.height, tab_id});
}

void image_download_task(const MxpImageProcessor::Request& request, const ImageTarget& target,
                         const ImageHttpClient& client, std::int64_t item_id, std::uint64_t tab_id,
                         const ImageOutcomeSink& sink) {
    fetch_image(request, target, client, item_id, tab_id, sink, true);
}

// A picture fetched again that cannot be had keeps what its item shows.
void image_redownload_task(const MxpImageProcessor::Request& request, const ImageTarget& target,
                           const ImageHttpClient& client, std::int64_t item_id, std::uint64_t tab_id,
                           const ImageOutcomeSink& sink) {
    fetch_image(request, target, client, item_id, tab_id, sink, false);
}

// "host:port" of the URL, in lower case: downloads from one server wait for each other.
std::string server_of(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string server(rest);
    std::transform(server.begin(), server.end(), server.begin(), [](unsigned char c) { return std::tolower(c); });
    return server;
}

bool curl_ready() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

// Set once the program ends: the downloads in progress give up, as its end waits for them.
std::atomic<bool> downloads_stopping{false};

int go_on_unless_stopping(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return downloads_stopping.load() ? 1 : 0;
}

// Picture downloads have threads of their own: a slow server holds one of them for up to its
// time-out, never one of the runtime's blocking threads that saves and look-ups wait for. A
// server's downloads past its share wait in its queue, taking no thread.
class DownloadPool {
public:
    // libcurl's TLS library ends itself at exit: set up before the pool, it ends after it.
    DownloadPool() { curl_ready(); }

    // Threads left running past the program's end would still use what its end destroys, and
    // hold memory only their stacks point to.
    ~DownloadPool() {
        downloads_stopping = true;
        std::vector<std::deque<std::function<void()>>> dropped;
        {
            std::lock_guard lock(mutex_);
            for (auto& [server, queue] : servers_) {
                dropped.push_back(std::move(queue.waiting));
                queue.waiting.clear();
            }
        }
        dropped.clear();
        pool_.join();
    }

    // False when too many downloads are unfinished already.
    bool try_post(const std::string& server, std::function<void()> work) {
        if (unfinished_.fetch_add(1) >= kMostUnfinishedDownloads) {
            unfinished_.fetch_sub(1);
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            Server& queue = servers_[server];
            if (queue.running >= kDownloadsPerServer) {
                queue.waiting.push_back(std::move(work));
                return true;
            }
            ++queue.running;
        }
        run(server, std::move(work));
        return true;
    }

private:
    struct Server {
        std::size_t running = 0;
        std::deque<std::function<void()>> waiting;
    };

    void run(std::string server, std::function<void()> work) {
        boost::asio::post(pool_, [this, server = std::move(server), work = std::move(work)] {
            work();
            unfinished_.fetch_sub(1);
            finished(server);
        });
    }

    // The server's next waiting download takes the place of the one that ended.
    void finished(const std::string& server) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            auto found = servers_.find(server);
            if (found->second.waiting.empty()) {
                if (--found->second.running == 0) servers_.erase(found);
                return;
            }
            next = std::move(found->second.waiting.front());
            found->second.waiting.pop_front();
        }
        run(server, std::move(next));
    }

    boost::asio::thread_pool pool_{kDownloadThreads};
    std::atomic<std::size_t> unfinished_{0};
    std::mutex mutex_;
    std::map<std::string, Server> servers_;
};

DownloadPool& download_pool() {
    static DownloadPool pool;
    return pool;
}

// False when too many downloads wait already (logged): `task` never runs then.
bool start_download(const std::string& source, std::function<void()> task) {
    if (download_pool().try_post(server_of(source), std::move(task))) return true;
    SPDLOG_LOGGER_WARN(logger(), "等待下载的图片过多，放弃下载：{}", source);
    return false;
}

}  // namespace

orvane::Result<HttpResponse> http_get(const ImageHttpClient& client, const std::string& url) {
    if (!curl_ready()) return orvane::fail("curl_global_init failed");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return orvane::fail("curl_easy_init failed");
    Body body{{}, client.max_body};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, client.max_redirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(client.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(client.total_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, client.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(client.max_body));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &go_on_unless_stopping);
    curl_easy_setopt(c, CURLOPT_USERAGENT, client.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR || rc == CURLE_FILESIZE_EXCEEDED)
        return orvane::fail(std::string("body:") + (rc == CURLE_WRITE_ERROR ? "body too large" : curl_easy_strerror(rc)));
    if (rc != CURLE_OK) return orvane::fail(curl_easy_strerror(rc));
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(body.bytes);
    return response;
}

std::optional<std::string> save_image_file(const ImageTarget& target, std::string_view file_name,
                                           std::string_view bytes) {
    HistoryFile file = open_history_file(target.history_dir, target.label, "_" + std::string(file_name),
                                         HistoryOpen::Replace);
    if (!file.writer) return std::nullopt;
    auto written = file.writer->write(bytes);
    if (written) written = file.writer->flush();
    if (!written) {
        SPDLOG_LOGGER_ERROR(logger(), "保存图片文件 {} 失败：{}", file_name, written.error().message);
        return std::nullopt;
    }
    return file.path;
}

void redownload_image(std::string source, std::uint64_t tab_id, ImageTarget target, std::int64_t item_id,
                      std::int32_t width, std::int32_t height, SharedHttpClient client, ImageOutcomeSink sink) {
    logger()->debug("重新下载图片，image_src: {}", source);
    std::size_t slash = source.find_last_of("/\\");
    std::string file_name = slash == std::string::npos ? source : source.substr(slash + 1);
    MxpImageProcessor::Request request{source, std::move(file_name),
                                       static_cast<std::uint32_t>(std::max(width, 0)),
                                       static_cast<std::uint32_t>(std::max(height, 0))};
    start_download(source, [request = std::move(request), target = std::move(target), client = std::move(client),
                           item_id, tab_id, sink = std::move(sink)] {
        image_redownload_task(request, target, *client, item_id, tab_id, sink);
    });
}

MxpImageProcessor::MxpImageProcessor(ImageTarget target, std::uint64_t tab_id, SharedHttpClient client,
                                     ImageOutcomeSink sink)
    : target_(std::move(target)),
      client_(client ? std::move(client) : std::make_shared<const ImageHttpClient>()),
      sink_(std::move(sink)),
      tab_id_(tab_id) {}

void MxpImageProcessor::handle_tag(const MxpTag& tag, std::size_t first, std::size_t, PacketList& packets) {
    if (!tag.attrs) return mark_failed(packets, first);
    ImageInfo info;
    for (const auto& attr : *tag.attrs) {
        auto* kv = std::get_if<MxpTagKvAttr>(&attr);
        if (!kv) continue;
        std::string key = upper(kv->key);
        if (key == "W") info.width = std::min(read_u32(kv->value), kMaxPlaceholderSide);
        else if (key == "H") info.height = std::min(read_u32(kv->value), kMaxPlaceholderSide);
        else if (key == "URL") info.url = kv->value;
        else if (key == "FNAME") info.file_name = kv->value;
        else if (key == "ALIGN") info.align = kv->value;
        else if (key == "ISMAP") SPDLOG_LOGGER_WARN(logger(), "暂未实现图片点击位置功能！");
    }
    if (!info.file_name || !info.url) {
        SPDLOG_LOGGER_WARN(logger(), "图像关键信息缺失！{}", debug_form(info));
        return mark_failed(packets, first);
    }
    std::string source = info.url->ends_with("/") ? *info.url + *info.file_name : *info.url + "/" + *info.file_name;
    std::int64_t key = 0;
    if (first < packets.size())
        if (auto* data = std::get_if<vistra::packet::Data>(&packets[first])) key = data->item->id;
    pending_[key] = Request{std::move(source), *info.file_name, info.width, info.height};
}

void MxpImageProcessor::post_process(std::int64_t old_id, std::int64_t new_id) {
    auto it = pending_.find(old_id);
    if (it == pending_.end()) return;
    Request request = std::move(it->second);
    pending_.erase(it);
    const std::string source = request.source;
    const bool started = start_download(source, [request = std::move(request), target = target_, client = client_,
                                                 new_id, tab_id = tab_id_, sink = sink_] {
        image_download_task(request, target, *client, new_id, tab_id, sink);
    });
    if (!started) post_failed(sink_, new_id, tab_id_, "download failed");
}

}  // namespace dov
