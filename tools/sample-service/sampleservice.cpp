/*
 * Runs a loopback HTTP imitation of a blog API: blog info and paged posts under /v2/blog/<host>/,
 * avatar redirects, and media files, mostly read from one folder per blog under blogsDir.
 * Service::blog loads and caches each blog as a Blog whose per-post vectors are sorted newest
 * first. change swaps in an edited copy, so answers already being built keep the snapshot they
 * took. Each info or posts request is logged under the mutex, checked against per-hour and per-day
 * windows, and its 1-based number can select an injected FaultKind from the options. Posts pages
 * are filtered, pinned, sliced and given a cursor link, then spliced together from stored text.
 * start serves on a background thread, run serves in the calling thread, and stop ends either.
 */
#include "sampleservice.h"

#include <limits>
#include <optional>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

namespace sample {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// One loaded blog: its info object plus six parallel vectors with one entry per post, all of the
// same length and in the same newest-first order, so one index names the same post in each; add
// and erase keep that shape by inserting or removing at one index in all six.
struct Service::Blog {
    std::string name;
    Json info;                       // the blog object
    std::vector<std::string> posts;  // compact JSON of each post, newest first
    std::vector<int64_t> timestamps; // of each post
    std::vector<long long> ids;      // of each post (0: none)
    std::vector<std::string> types;  // of each post
    // Each post's string tags; tags that are not strings, or a tags member that is not an array,
    // give no names.
    std::vector<std::vector<std::string>> tags;
    // Of each post, the order in which it came: the posts of one second are served in this order,
    // and the cursor of a page names the last post served by its second and this number.
    std::vector<long long> arrivals;
    // The next arrival number to hand out; it only grows, so arrivals never repeat even after
    // erase, and a copy made by change carries it on.
    long long nextArrival = 0;
    long long pinned = 0; // the id of the post pinned to the top, or 0

    // Inserts one post at its place by timestamp; a post that is not an object, or has no numeric
    // timestamp, sorts as time 0.
    void add(const Json& post) {
        const int64_t timestamp =
            post.is_object() && post.contains("timestamp") && post["timestamp"].is_number()
                ? post["timestamp"].get<int64_t>()
                : 0;
        // After the posts of later or the same time: a new post of a second comes after its others.
        const auto at = std::upper_bound(timestamps.begin(), timestamps.end(), timestamp, std::greater<>());
        // Example: timestamps 30,20,20,10 and a new 20: upper_bound stops at the first element
        // smaller than 20, index 3, so the new post follows both earlier 20s.
        const auto index = at - timestamps.begin();
        timestamps.insert(at, timestamp);
        // Stored once as compact text, so every page splices the same bytes without serialising
        // the post again.
        posts.insert(posts.begin() + index, post.dump());
        // A missing or non-integer id is stored as 0; remove with id 0 would then take the first
        // such post, while a pinned value of 0 means no pin.
        ids.insert(ids.begin() + index,
                   post.is_object() && post.contains("id") && post["id"].is_number_integer()
                       ? post["id"].get<long long>()
                       : 0);
        types.insert(types.begin() + index,
                     post.is_object() ? post.value("type", std::string()) : std::string());
        std::vector<std::string> names;
        if (post.is_object() && post.contains("tags") && post["tags"].is_array())
            for (const Json& tag : post["tags"])
                if (tag.is_string())
                    names.push_back(tag.get<std::string>());
        tags.insert(tags.begin() + index, std::move(names));
        // Numbered in the order of adding, so within one second the arrival order matches the
        // position order, which the page cursor relies on.
        arrivals.insert(arrivals.begin() + index, nextArrival++);
    }
    // Removes the post at index from all six vectors together; index must be below the post count.
    void erase(std::size_t index) {
        timestamps.erase(timestamps.begin() + static_cast<std::ptrdiff_t>(index));
        posts.erase(posts.begin() + static_cast<std::ptrdiff_t>(index));
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
        types.erase(types.begin() + static_cast<std::ptrdiff_t>(index));
        tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(index));
        arrivals.erase(arrivals.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Both count members follow the current number of posts; change calls this after every edit,
    // so blog.json values for them last only until the first change.
    void counted() {
        info["total_posts"] = posts.size();
        info["posts"] = posts.size();
    }
};

// Maps a name such as 429reset to its FaultKind by exact, case-sensitive lookup; on unknown text
// it returns false and leaves kind as it was.
bool parseFaultKind(const std::string& text, FaultKind& kind) {
    static const std::map<std::string, FaultKind> names = {{"404", FaultKind::Status404},
                                                           {"401", FaultKind::Status401},
                                                           {"429", FaultKind::Status429},
                                                           {"429reset", FaultKind::Status429Reset},
                                                           {"500", FaultKind::Status500},
                                                           {"nonjson", FaultKind::NonJson},
                                                           {"truncated", FaultKind::Truncated},
                                                           {"surrogate", FaultKind::LoneSurrogate},
                                                           {"trickle", FaultKind::Trickle},
                                                           {"redirect-file", FaultKind::RedirectFile},
                                                           {"redirect-ftp", FaultKind::RedirectFtp},
                                                           {"deep", FaultKind::DeepNesting},
                                                           {"posts-object", FaultKind::PostsNotArray},
                                                           {"oversized", FaultKind::Oversized},
                                                           {"limit429", FaultKind::Limit429},
                                                           {"limit420", FaultKind::Limit420},
                                                           {"limit503", FaultKind::Limit503},
                                                           {"day-reset", FaultKind::DayReset},
                                                           {"echo", FaultKind::EchoRequest},
                                                           {"empty-object", FaultKind::EmptyObject},
                                                           {"status-in-body", FaultKind::StatusInBody},
                                                           {"string-timestamp", FaultKind::StringTimestamp},
                                                           {"empty-page", FaultKind::EmptyPage}};
    const auto it = names.find(text);
    if (it == names.end())
        return false;
    kind = it->second;
    return true;
}

namespace {

// With a charset the answer is sent as it is: the library compresses bare "application/json" for
// clients that accept it, which costs more time than the loopback transfer saves.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// Reads the whole file as bytes; callers check that it is a regular file first.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again: replacing a with aa in a gives aa and stops.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Builds the error envelope: meta with status and message, an empty response array, and one error
// carrying title, code and detail.
std::string errorBody(int status, const std::string& msg, const std::string& detail, int code) {
    Json body;
    body["meta"] = {{"status", status}, {"msg", msg}};
    body["response"] = Json::array();
    body["errors"] = Json::array({Json{{"title", msg}, {"code", code}, {"detail", detail}}});
    return body.dump();
}

// Sets the status and the JSON error body, with code 0 by default; callers return straight after
// it so nothing overwrites the answer.
void sendError(httplib::Response& res, int status, const std::string& msg, const std::string& detail,
               int code = 0) {
    res.status = status;
    res.set_content(errorBody(status, msg, detail, code), kJsonType);
}

// The cursor of a next link: the second and the arrival of the last post served, written so that a
// client has no reason to read it ("opaque", as the service's own is).
std::string pageCursor(int64_t second, long long arrival) {
    // The plain text is the second, a colon and the arrival; each byte is XORed with a fixed mask
    // and written as two lowercase hex digits after a leading c, so plain 5:3 becomes a
    // seven-character cursor.
    const std::string plain = std::to_string(second) + ':' + std::to_string(arrival);
    static const char* digits = "0123456789abcdef";
    std::string cursor = "c";
    for (const unsigned char c : plain) {
        cursor += digits[(c ^ 0x5a) >> 4];
        cursor += digits[(c ^ 0x5a) & 15];
    }
    return cursor;
}

// Undoes pageCursor and rejects anything else. The limit of 81 is the c plus two digits for each
// of at most 40 plain characters, the longest text the pattern below accepts: a minus sign, 19
// digits, a colon and 19 digits.
std::optional<std::pair<int64_t, long long>> readPageCursor(const std::string& cursor) {
    if (cursor.size() < 3 || cursor[0] != 'c' || cursor.size() % 2 != 1 || cursor.size() > 81)
        return std::nullopt;
    std::string plain;
    for (std::size_t i = 1; i < cursor.size(); i += 2) {
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        // The odd-size check keeps i + 1 inside the string: after the c there is an even number of
        // digits.
        const int high = digit(cursor[i]), low = digit(cursor[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        plain += static_cast<char>(((high << 4) | low) ^ 0x5a);
    }
    static const std::regex form(R"((-?\d{1,19}):(\d{1,19}))");
    std::smatch match;
    if (!std::regex_match(plain, match, form))
        return std::nullopt;
    // Nineteen digits can still exceed long long, where stoll throws out_of_range; that becomes
    // nullopt like any malformed cursor.
    try {
        return std::pair{std::stoll(match[1]), std::stoll(match[2])};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The content type comes from the extension as written, so matching is case-sensitive: .PNG falls
// back to application/octet-stream.
std::string mediaType(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},  {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},  {".webp", "image/webp"}, {".bmp", "image/bmp"},
        {".tif", "image/tiff"}, {".tiff", "image/tiff"}, {".html", "text/html"}};
    const auto it = types.find(file.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

} // namespace

// latencyMs_ starts from the options and is loaded afresh by each handler before it sleeps.
Service::Service(Options options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()),
      latencyMs_(options_.latencyMs) {
    // A connection holds a thread while it is kept alive: room for a client's parallel connections.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Answers go out at once instead of waiting for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // Routes are in place before start or run begins listening.
    setupRoutes();
}

// Destroying a Service that was started waits for its listening thread through stop.
Service::~Service() {
    stop();
}

// Returns the cached snapshot of a blog and loads it on first use; readers keep their shared_ptr
// while change replaces the map entry. A nullptr result means the name was refused or has no
// posts.json.
std::shared_ptr<const Service::Blog> Service::blog(const std::string& name) {
    {
        std::lock_guard lock(mutex_);
        const auto it = blogs_.find(name);
        if (it != blogs_.end())
            return it->second;
    }
    // Names that are empty or contain a slash or .. are refused before the name is joined to
    // blogsDir.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return nullptr;
    const fs::path dir = fs::path(options_.blogsDir) / name;
    if (!fs::is_regular_file(dir / "posts.json"))
        return nullptr;

    // Loading runs outside the lock, so two first requests for one blog may both load it; the
    // later store wins, and each caller still gets a complete Blog.
    std::string text = readFile(dir / "posts.json");
    // {{BASE}} becomes this server's base URL, which holds the bound port only once start or run
    // has bound it.
    replaceAll(text, "{{BASE}}", baseUrl());
    Json posts = Json::parse(text);
    // The sort is stable, so posts of one second keep their file order, and add then numbers them
    // in that order. Missing timestamps sort as 0.
    std::stable_sort(posts.begin(), posts.end(), [](const Json& a, const Json& b) {
        return a.value("timestamp", int64_t(0)) > b.value("timestamp", int64_t(0));
    });
    auto blog = std::make_shared<Blog>();
    blog->name = name;
    // These defaults come from the name and the posts; any member of blog.json below overrides
    // them.
    blog->info = {{"title", name},
                  {"name", name},
                  {"total_posts", posts.size()},
                  {"posts", posts.size()},
                  {"url", "https://" + name + options_.blogSuffix + "/"},
                  {"uuid", "t:sample-" + name}, // the identifier that stays when a blog is renamed
                  {"updated", posts.empty() ? 0 : posts[0].value("timestamp", int64_t(0))}};
    if (fs::is_regular_file(dir / "blog.json")) {
        std::string extra = readFile(dir / "blog.json");
        replaceAll(extra, "{{BASE}}", baseUrl());
        const Json members = Json::parse(extra);
        // A blog.json that is not an object is ignored; members replace defaults one key at a
        // time, and new keys follow the defaults in ordered_json.
        if (members.is_object())
            for (auto it = members.begin(); it != members.end(); ++it)
                blog->info[it.key()] = *it;
    }
    blog->posts.reserve(posts.size());
    // The posts come newest first, so each add lands at the end and arrivals count up from 0 in
    // file order.
    for (const Json& post : posts)
        blog->add(post);
    std::lock_guard lock(mutex_);
    blogs_[name] = blog;
    return blog;
}

// Copy-on-write edit: blog() makes sure the blog is loaded and cached, so blogs_[name] exists when
// it is copied; an unknown or refused name does nothing. The lock is held through the edit, so two
// edits never overlap.
void Service::change(const std::string& name, const std::function<void(Blog&)>& edit) {
    const std::shared_ptr<const Blog> current = blog(name);
    if (!current)
        return;
    std::lock_guard lock(mutex_);
    // Copied and replaced: an answer being written keeps the blog it began with.
    auto changed = std::make_shared<Blog>(*blogs_[name]);
    edit(*changed);
    changed->counted();
    blogs_[name] = std::move(changed);
}

void Service::publish(const std::string& blog, const std::string& post) {
    // The post is given as JSON text and placed by its timestamp, like the posts loaded from file.
    change(blog, [&](Blog& b) { b.add(Json::parse(post)); });
}

// Removes only the first post with that id; an id that is not present changes nothing but the
// counts, which are rewritten anyway.
void Service::remove(const std::string& blog, long long id) {
    change(blog, [&](Blog& b) {
        const auto at = std::find(b.ids.begin(), b.ids.end(), id);
        if (at != b.ids.end())
            b.erase(static_cast<std::size_t>(at - b.ids.begin()));
    });
}

// Any id can be pinned, even one not in the blog; posts then shows no pinned post until a post
// with that id exists. An id of 0 unpins.
void Service::pin(const std::string& blog, long long id) {
    change(blog, [&](Blog& b) { b.pinned = id; });
}

// Ids newest first, with 0 for posts that have no integer id; an unknown blog gives an empty list.
std::vector<long long> Service::postIds(const std::string& blog) {
    const std::shared_ptr<const Blog> found = this->blog(blog);
    return found ? found->ids : std::vector<long long>();
}

void Service::setupRoutes() {
    // Order of work: log and rate windows, then latency, the hook and injected faults, then the
    // host and key checks, then the answer. A rate-limited request is logged but skips latency,
    // the hook and the faults.
    server_->Get(R"(/v2/blog/([^/]+)/(info|posts))", [this](const httplib::Request& req,
                                                            httplib::Response& res) {
        int number = 0;
        std::optional<FaultKind> fault;
        // The service's limits of a key, counted over windows that begin with the first request.
        struct Limit {
            const char* name;
            int allowed;
            int resetSeconds;
            int remaining = 0;
            int reset = 0;
        };
        // A limit with allowed at 0 or below is off: no window, no headers and no refusals.
        Limit hourly{"Perhour", options_.hourlyLimit, options_.hourlyResetSeconds};
        Limit daily{"Perday", options_.dailyLimit, options_.dailyResetSeconds};
        bool limited = false;
        {
            std::lock_guard lock(mutex_);
            const auto now = std::chrono::steady_clock::now();
            log_.push_back({req.path, {req.params.begin(), req.params.end()}, now});
            // The 1-based position of this request in the log; faults are keyed by it, so resetLog
            // restarts the numbering.
            number = static_cast<int>(log_.size());
            // An entry for the exact number wins over alwaysFault, which applies to every request
            // from alwaysFaultFrom on.
            if (const auto it = options_.faults.find(number); it != options_.faults.end())
                fault = it->second;
            else if (options_.alwaysFaultFrom > 0 && number >= options_.alwaysFaultFrom)
                fault = options_.alwaysFault;
            for (auto [limit, window] :
                 {std::pair{&hourly, &hourlyWindow_}, std::pair{&daily, &dailyWindow_}}) {
                if (limit->allowed <= 0)
                    continue;
                // A window starts with the first request after the previous one ran out, not on
                // clock boundaries; count 0 also restarts it, so a window that has taken no
                // request begins at the next one.
                if (window->count == 0 || now >= window->start + std::chrono::seconds(limit->resetSeconds)) {
                    window->start = now;
                    window->count = 0;
                }
                const auto left = window->start + std::chrono::seconds(limit->resetSeconds) - now;
                // Seconds until this window ends, rounded up: 2.1 s left reports 3, and a fresh
                // window reports resetSeconds.
                limit->reset = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
                if (window->count >= limit->allowed) {
                    limited = true;
                    limit->remaining = 0;
                } else {
                    // Remaining after this request: with allowed 3 and count 0 it reports 2, and
                    // the third request reports 0 but is still served.
                    limit->remaining = limit->allowed - window->count - 1;
                }
            }
            // A refused request is counted in neither window, even one that still has room.
            if (!limited) {
                ++hourlyWindow_.count;
                ++dailyWindow_.count;
            }
        }
        // These headers go on every answer, refused, faulted or normal, for each limit that is on.
        for (const Limit* limit : {&hourly, &daily}) {
            if (limit->allowed <= 0)
                continue;
            const std::string prefix = std::string("X-Ratelimit-") + limit->name;
            res.set_header((prefix + "-Limit").c_str(), std::to_string(limit->allowed));
            res.set_header((prefix + "-Remaining").c_str(), std::to_string(limit->remaining));
            res.set_header((prefix + "-Reset").c_str(), std::to_string(limit->reset));
        }
        if (limited) {
            // Retry-After is the longest reset among limits at zero remaining: an hour window
            // resetting in 120 s and a day window in 5000 s, both at zero, give 5000.
            int wait = 0;
            for (const Limit* limit : {&hourly, &daily})
                if (limit->allowed > 0 && limit->remaining == 0)
                    wait = std::max(wait, limit->reset);
            res.set_header("Retry-After", std::to_string(wait));
            {
                std::lock_guard lock(mutex_);
                log_[static_cast<std::size_t>(number - 1)].retryAfter = wait;
            }
            res.status = 429;
            res.set_content(
                R"({"meta":{"status":429,"msg":"Limit Exceeded"},"response":{"error":"Rate Limit Exceeded"}})",
                kJsonType);
            return;
        }
        // Latency and the hook run outside the lock, so a slow answer does not hold up other
        // requests' logging.
        if (const int latency = latencyMs_.load(); latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
        // Called with the request number once the request has passed the rate limits, before any
        // fault or answer is written.
        if (options_.beforeAnswer)
            options_.beforeAnswer(number);

        if (fault) {
            switch (*fault) {
            case FaultKind::Status404:
                return sendError(res, 404, "Not Found", "Hit a glitch. Try again.");
            case FaultKind::Status401:
                return sendError(res, 401, "Unauthorized", "Got an error. Try again.");
            case FaultKind::Status429:
                // Status429 adds Retry-After and then shares the rest of Status429Reset, which
                // sends only the hourly reset header.
                res.set_header("Retry-After", std::to_string(options_.retryAfterSeconds));
                [[fallthrough]];
            case FaultKind::Status429Reset:
                res.set_header("X-Ratelimit-Perhour-Reset", std::to_string(options_.ratelimitResetSeconds));
                res.status = 429;
                res.set_content(
                    R"({"meta":{"status":429,"msg":"Limit Exceeded"},"response":{"error":"Rate Limit Exceeded"}})",
                    kJsonType);
                return;
            case FaultKind::Status500:
                return sendError(res, 500, "Internal Server Error", "Something broke.");
            case FaultKind::NonJson:
                res.set_content("<html><body><h1>Service temporarily unavailable</h1></body></html>",
                                "text/html");
                return;
            case FaultKind::Trickle:
                res.set_chunked_content_provider(kJsonType, [](std::size_t offset, httplib::DataSink& sink) {
                    // offset is the number of bytes already sent and one byte goes out per second,
                    // so the body stops after 60 bytes and never becomes valid JSON.
                    if (offset >= 60)
                        return false; // bounded: a minute at most
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    return sink.write("{", 1);
                });
                return;
            case FaultKind::RedirectFile:
                res.set_redirect("file:///etc/passwd");
                return;
            case FaultKind::RedirectFtp:
                res.set_redirect("ftp://127.0.0.1/posts.json");
                return;
            case FaultKind::DeepNesting:
                // Valid JSON whose posts value is arrays nested 100000 deep.
                res.set_content(R"({"response":{"posts":)" + std::string(100000, '[') +
                                    std::string(100000, ']') + "}}",
                                kJsonType);
                return;
            case FaultKind::PostsNotArray:
                res.set_content(R"({"meta":{"status":200,"msg":"OK"},"response":{"posts":{"a":1}}})",
                                kJsonType);
                return;
            case FaultKind::Oversized:
                // 65 * 1024 * 1024 bytes of spaces under the JSON content type.
                res.set_content(std::string(65 * 1024 * 1024, ' '), kJsonType);
                return;
            case FaultKind::Limit429:
            case FaultKind::Limit420:
            case FaultKind::Limit503:
                if (!options_.limitRetryAfter.empty())
                    res.set_header("Retry-After", options_.limitRetryAfter);
                // One body shape for all three limit answers, with the chosen status also written
                // into meta; Retry-After is the option's text and is sent only when that text is
                // set.
                res.status = *fault == FaultKind::Limit429 ? 429 : *fault == FaultKind::Limit420 ? 420 : 503;
                res.set_content(R"({"meta":{"status":)" + std::to_string(res.status) +
                                    R"(,"msg":"Limit Exceeded"},"response":{"error":"Rate Limit Exceeded"}})",
                                kJsonType);
                return;
            case FaultKind::DayReset:
                // Only a per-day reset header of 7200 seconds, with no Retry-After.
                res.set_header("X-Ratelimit-Perday-Reset", "7200");
                res.status = 429;
                res.set_content(
                    R"({"meta":{"status":429,"msg":"Limit Exceeded"},"response":{"error":"Rate Limit Exceeded"}})",
                    kJsonType);
                return;
            case FaultKind::EmptyObject:
                res.set_content("{}", kJsonType);
                return;
            case FaultKind::StatusInBody:
                // HTTP 200, with the failure status appearing only inside meta.
                res.set_content(R"({"meta":{"status":503,"msg":"Service Unavailable"},"response":[]})",
                                kJsonType);
                return;
            case FaultKind::EchoRequest: {
                // Echoes the path and every query parameter, api_key included, into a 400 detail,
                // each pair ending in &, for example GET /v2/blog/x/posts?api_key=k&limit=5&.
                std::string line = "GET " + req.path + "?";
                for (const auto& [name, value] : req.params)
                    line += name + "=" + value + "&";
                return sendError(res, 400, "Bad Request", "could not answer " + line);
            }
            // Truncated, LoneSurrogate, StringTimestamp and EmptyPage reach this point and are
            // applied to the normal answer below.
            default:
                break; // the faults below change a normal answer
            }
        }

        // A blog by its name's host or by its own domain.
        const std::string host = req.matches[1];
        const std::string& suffix = options_.blogSuffix;
        std::string name;
        // A configured domain maps straight to its blog name. Otherwise the host must end with
        // blogSuffix and be longer than it: with suffix .blog.test, cats.blog.test gives cats, and
        // .blog.test alone is refused.
        if (const auto domain = options_.domains.find(host); domain != options_.domains.end())
            name = domain->second;
        else if (host.size() > suffix.size() &&
                 host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
            name = host.substr(0, host.size() - suffix.size());
        else
            return sendError(res, 404, "Not Found", "No such blog host.");
        // Any non-empty api_key is accepted; only a missing one is refused, and only after the
        // host check.
        if (req.get_param_value("api_key").empty())
            return sendError(res, 401, "Unauthorized", "No api_key given.");
        // Loads the blog on its first request; refused names and blogs without posts.json answer
        // like a missing blog.
        const auto found = blog(name);
        if (!found)
            return sendError(res, 404, "Not Found", "Hit a glitch. Try again.");
        // Blogs listed as dashboard-only exist but answer 404 with error code 4012.
        if (std::find(options_.dashboardOnly.begin(), options_.dashboardOnly.end(), name) !=
            options_.dashboardOnly.end())
            return sendError(res, 404, "Not Found", "This blog is only viewable by logged in users.", 4012);

        // Reads a whole-number parameter. An absent one gives the fallback, while trailing text
        // (5x), no number, or a value outside long's range gives nullopt.
        const auto number_param = [&](const char* name, long fallback) -> std::optional<long> {
            if (!req.has_param(name))
                return fallback;
            try {
                std::size_t used = 0;
                const std::string value = req.get_param_value(name);
                const long n = std::stol(value, &used);
                return used == value.size() ? std::optional<long>(n) : std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };

        std::string body;
        // Info answers carry only the blog object and ignore the paging parameters.
        if (req.matches[2] == "info") {
            body = Json{{"meta", {{"status", 200}, {"msg", "OK"}}}, {"response", {{"blog", found->info}}}}
                       .dump();
        } else {
            const auto offset = number_param("offset", 0);
            const auto limit = number_param("limit", 20);
            // Without before, every post is older than the fallback, so the filter below lets all
            // of them through.
            const auto before = number_param("before", std::numeric_limits<long>::max());
            // A limit outside 1 to 20 or a negative offset is refused rather than clamped; before
            // is only checked to be a number.
            if (!offset || !limit || *offset < 0 || *limit < 1 || *limit > 20 || !before)
                return sendError(res, 400, "Bad Request", "offset and limit (1 to 20) must be numbers.");
            // As the service's documentation has it: `before` and `offset` never in one request.
            if (req.has_param("before") && req.has_param("offset"))
                return sendError(res, 400, "Bad Request",
                                 "You cannot use before and offset in the same request.");
            // The cursor of a next link goes on right after the last post of its page, whatever was
            // published or deleted meanwhile; it stands for `before` and `offset`.
            std::optional<std::pair<int64_t, long long>> cursor;
            // A cursor must decode fully or the request is refused; a valid one takes the place of
            // before and offset below.
            if (req.has_param("page_number")) {
                cursor = readPageCursor(req.get_param_value("page_number"));
                if (!cursor)
                    return sendError(res, 400, "Bad Request", "page_number is not valid.");
            }
            // Only posts published before `before` (of the tag and type asked for) count, and the offset
            // counts from the first of them. A pinned post comes first on the first page from the top.
            const std::string tag = req.get_param_value("tag");
            const std::string type = req.get_param_value("type");
            std::vector<std::size_t> chosen;
            for (std::size_t i = 0; i < found->posts.size(); ++i) {
                // With a cursor, a post counts if it is older than the cursor's second, or of that
                // second and arrived later, which means it is placed after the cursor. Otherwise
                // it counts if it is older than before, unless ignoreBefore lets every post
                // through.
                const bool ahead =
                    cursor ? found->timestamps[i] < cursor->first || (found->timestamps[i] == cursor->first &&
                                                                      found->arrivals[i] > cursor->second)
                           : options_.ignoreBefore || found->timestamps[i] < *before;
                // The type must match exactly, and the tag must equal one of the post's tags
                // exactly, case included.
                if (ahead && (type.empty() || found->types[i] == type) &&
                    (tag.empty() ||
                     std::find(found->tags[i].begin(), found->tags[i].end(), tag) != found->tags[i].end()))
                    chosen.push_back(i);
            }
            // Only a request with no before, no cursor and offset 0 counts as the first page from
            // the top.
            const bool fromTheTop = !req.has_param("before") && !cursor && *offset == 0;
            std::optional<std::size_t> moved; // the pinned post, put first
            // The pinned post moves to the front of chosen from wherever it was, and is added
            // there even when the filters left it out; a pin whose id is not in the blog changes
            // nothing.
            if (fromTheTop && found->pinned != 0)
                if (const auto at = std::find(found->ids.begin(), found->ids.end(), found->pinned);
                    at != found->ids.end()) {
                    const std::size_t index = static_cast<std::size_t>(at - found->ids.begin());
                    std::erase(chosen, index);
                    chosen.insert(chosen.begin(), index);
                    moved = index;
                }
            // A cursor already marks where the page begins, so the slice starts at 0; an offset
            // past the end yields an empty page.
            const std::size_t first =
                cursor ? 0 : std::min<std::size_t>(static_cast<std::size_t>(*offset), chosen.size());
            // Example: 45 chosen, offset 40, limit 20 gives first 40 and last 45, a page of 5
            // posts and no next link.
            const std::size_t last =
                std::min<std::size_t>(first + static_cast<std::size_t>(*limit), chosen.size());
            std::vector<std::size_t> page(chosen.begin() + static_cast<std::ptrdiff_t>(first),
                                          chosen.begin() + static_cast<std::ptrdiff_t>(last));
            // The next page begins after the page's last post in the blog's order (a pinned post put
            // first aside; a page of nothing else goes on from the newest post).
            std::string nextCursor = pageCursor(std::numeric_limits<int64_t>::max(), -1);
            // Walks back from the page's end to the last post that is not the moved pinned one.
            // Its second and arrival become the cursor, so the next page starts right after it
            // even if posts were added or removed meanwhile.
            for (auto it = page.rbegin(); it != page.rend(); ++it)
                if (!moved || *it != *moved) {
                    nextCursor = pageCursor(found->timestamps[*it], found->arrivals[*it]);
                    break;
                }
            // Shuffling happens after the cursor is taken, so the cursor follows the blog's order,
            // not the shuffled one.
            if (options_.shuffleTies) {
                // The posts of one second in a new order each time, within the page.
                static thread_local std::mt19937 random(std::random_device{}());
                // Each run of equal timestamps in the page is shuffled in place; a pinned post at
                // the front stays where it is.
                for (std::size_t from = moved ? 1 : 0; from < page.size();) {
                    std::size_t to = from + 1;
                    while (to < page.size() && found->timestamps[page[to]] == found->timestamps[page[from]])
                        ++to;
                    std::shuffle(page.begin() + static_cast<std::ptrdiff_t>(from),
                                 page.begin() + static_cast<std::ptrdiff_t>(to), random);
                    from = to;
                }
            }
            // The posts are spliced in as stored, so the page carries their text exactly.
            std::string posts = "[";
            for (std::size_t i = 0; i < page.size(); ++i) {
                if (i > 0)
                    posts += ',';
                posts += found->posts[page[i]];
            }
            posts += ']';
            // The link to the next page, as the service writes it: the request's own parameters (the
            // key among them) with the cursor, and the offset where the page was asked by offset.
            Json links = Json::object();
            // A next link appears only when the option is on and chosen still has posts past this
            // page.
            if (options_.nextLinks && last < chosen.size()) {
                Json params = Json::object();
                // These are carried over in this order, followed by offset, limit and page_number;
                // ordered_json keeps that order in both href and query_params.
                for (const char* name : {"tag", "type", "npf", "api_key"})
                    if (req.has_param(name))
                        params[name] = req.get_param_value(name);
                // offset is the next page's offset, 20 after offset 0 with limit 20; requests by
                // before or by cursor get only the cursor.
                if (!req.has_param("before") && !cursor)
                    params["offset"] = std::to_string(*offset + *limit);
                params["limit"] = std::to_string(*limit);
                params["page_number"] = nextCursor;
                std::string query;
                for (auto it = params.begin(); it != params.end(); ++it)
                    query += (query.empty() ? "" : "&") + it.key() + "=" + it.value().get<std::string>();
                // The href uses the host as it was requested, so a request by domain links by that
                // domain.
                links["next"] = {{"href", "/v2/blog/" + host + "/posts?" + query},
                                 {"method", "GET"},
                                 {"query_params", params}};
            }
            // Without tag or type, the total is every post in the blog, whatever before or the
            // cursor excluded; with either, it is the count chosen, pinned post included.
            const std::size_t total = tag.empty() && type.empty() ? found->posts.size() : chosen.size();
            // EmptyPage keeps the blog and the total but drops the posts and the link.
            if (fault == FaultKind::EmptyPage) {
                posts = "[]";
                links = Json::object();
            }
            // Only the first timestamp on the page is quoted; 12 is the length of "timestamp": so
            // at + 12 is its first digit.
            if (fault == FaultKind::StringTimestamp)
                if (const auto at = posts.find("\"timestamp\":"); at != std::string::npos) {
                    const auto end = posts.find_first_not_of("0123456789", at + 12);
                    // The closing quote goes in first, at end, so inserting the opening quote
                    // before it does not shift that position.
                    posts.insert(end, "\"");
                    posts.insert(at + 12, "\"");
                }
            // Every summary string gets a prefix that starts with an escape for a high surrogate
            // with no low half after it.
            if (fault == FaultKind::LoneSurrogate)
                replaceAll(posts, "\"summary\":\"", "\"summary\":\"\\ud83d lone half: ");
            // The envelope is assembled as text, so the posts array keeps its stored bytes and the
            // edits above.
            body = R"({"meta":{"status":200,"msg":"OK"},"response":{"blog":)" + found->info.dump() +
                   R"(,"posts":)" + posts + R"(,"total_posts":)" + std::to_string(total) +
                   (links.empty() ? std::string() : R"(,"_links":)" + links.dump()) + "}}";
        }
        // Declares the full length but writes only half the body, then returns false so the
        // connection ends short of Content-Length; this applies to both info and posts.
        if (fault == FaultKind::Truncated) {
            const std::string half = body.substr(0, body.size() / 2);
            res.set_content_provider(body.size(), kJsonType,
                                     [half](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         sink.write(half.data(), half.size());
                                         return false; // close the connection halfway
                                     });
            return;
        }
        res.set_content(body, kJsonType);
    });

    // A blog's avatar: as the real service, a redirect to the picture (media/avatar.png of the blog);
    // a blog without one has none.
    server_->Get(R"(/v2/blog/([^/]+)/avatar(?:/(\d+))?)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     // Unlike the posts route, the avatar route accepts only suffix hosts, not
                     // mapped domains, and ignores the size in the path.
                     const std::string host = req.matches[1];
                     const std::string& suffix = options_.blogSuffix;
                     if (host.size() <= suffix.size() ||
                         host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
                         return sendError(res, 404, "Not Found", "No such blog host.");
                     const std::string name = host.substr(0, host.size() - suffix.size());
                     // The blog must load, so its name passes blog()'s checks, and it must have
                     // media/avatar.png; every size gets the same picture.
                     if (!blog(name) || name.find("..") != std::string::npos ||
                         !fs::is_regular_file(fs::path(options_.blogsDir) / name / "media" / "avatar.png"))
                         return sendError(res, 404, "Not Found", "No avatar.");
                     // A relative 302 to the media route below, which serves the file itself.
                     res.set_redirect("/media/" + name + "/avatar.png", 302);
                 });

    // Serves blog media; neither capture can contain a slash, so each is a single path segment.
    server_->Get(R"(/media/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        const std::string file = req.matches[2];
        {
            std::lock_guard lock(mutex_);
            // Every media request is counted, including refused and missing ones.
            ++mediaRequests_;
        }
        if (const int latency = latencyMs_.load(); latency > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(latency));
        // Segments that contain .. get a bare 404 with no body.
        if (name.find("..") != std::string::npos || file.find("..") != std::string::npos) {
            res.status = 404;
            return;
        }
        // endless.png is answered for any blog name, whether or not that blog exists.
        if (file == "endless.png") {
            // A picture without a length that goes on for up to 1 GiB: only a cap stops its reader.
            res.set_chunked_content_provider(
                "image/png", [this](std::size_t offset, httplib::DataSink& sink) {
                    // A single 1 MiB piece, built once: the 8-byte PNG signature followed by
                    // filler, sent over and over.
                    static const std::string piece = [] {
                        std::string bytes(1 << 20, '\x55');
                        bytes.replace(0, 8, "\x89PNG\r\n\x1A\n", 8);
                        return bytes;
                    }();
                    // offset is the number of bytes already sent, so writing stops after 1024
                    // pieces (1 GiB) or once the client stops reading; returning false ends the
                    // response.
                    if (offset >= (std::size_t(1) << 30) || !sink.write(piece.data(), piece.size()))
                        return false;
                    const std::lock_guard lock(mutex_);
                    // Only pieces the sink accepted are added, under the same lock mediaBytesSent
                    // reads with.
                    mediaBytesSent_ += static_cast<long long>(piece.size());
                    return true;
                });
            return;
        }
        const fs::path path = fs::path(options_.blogsDir) / name / "media" / file;
        const fs::path pictureTemplate = fs::path(options_.blogsDir) / name / "media" / "template.jpg";
        // With varyMedia on, any missing .jpg of a blog that has a template.jpg is built from the
        // template, so each name gets its own bytes without a file per name.
        if (options_.varyMedia && !fs::is_regular_file(path) && path.extension() == ".jpg" &&
            fs::is_regular_file(pictureTemplate)) {
            // A JPEG comment segment (FF FE, length, text) right after the start-of-image marker.
            const std::string jpeg = readFile(pictureTemplate);
            // The comment is a fixed word plus the requested file name, so two different names
            // always give different bytes.
            const std::string comment = "vellumo " + file;
            // The segment length counts its own two bytes: a 13-character comment gives 15,
            // written high byte first.
            const std::size_t length = comment.size() + 2;
            // The template's first two bytes, its start-of-image marker, stay first, and the
            // comment segment follows them.
            std::string varied = jpeg.substr(0, 2);
            varied += "\xFF\xFE";
            varied += static_cast<char>(length >> 8);
            varied += static_cast<char>(length & 0xFF);
            varied += comment + jpeg.substr(2);
            res.set_content(varied, "image/jpeg");
            return;
        }
        // With varyMedia off, or for any other missing file, the answer is a 404 with a small HTML
        // body.
        if (!fs::is_regular_file(path)) {
            res.status = 404;
            res.set_content("<html><body>not found</body></html>", "text/html");
            return;
        }
        // The file is read whole into memory and typed by its extension.
        res.set_content(readFile(path), mediaType(path));
    });
}

// Binds loopback only, and port 0 lets the system choose. Returns the bound port, or -1 if binding
// fails. It waits until the server is running, so requests can be sent as soon as it returns.
int Service::start(int port) {
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        return -1;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

// Like start, but serves in the calling thread until stop; returns false if binding fails, and
// otherwise whatever listen_after_bind returns.
bool Service::run(int port) {
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        return false;
    std::printf("sample-service listening on %s\n", baseUrl().c_str());
    // Flushed at once so a reader of stdout sees the address immediately, even through a pipe.
    std::fflush(stdout);
    return server_->listen_after_bind();
}

// Stops listening and joins the thread start created; after run there is no joinable thread, so
// only the server is stopped.
void Service::stop() {
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

// The host is loopback; blog files get this URL for {{BASE}} at the time each blog is first
// loaded.
std::string Service::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// A copy taken under the lock, so callers can read it while requests keep arriving.
std::vector<LoggedRequest> Service::apiRequests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

long long Service::mediaBytesSent() const {
    std::lock_guard lock(mutex_);
    return mediaBytesSent_;
}

int Service::mediaRequests() const {
    std::lock_guard lock(mutex_);
    return mediaRequests_;
}

// Replaces the per-number faults; numbers count from the start of the log, so pairing this with
// resetLog targets the next requests.
void Service::setFaults(std::map<int, FaultKind> faults) {
    std::lock_guard lock(mutex_);
    options_.faults = std::move(faults);
}

// Clears the log so numbering restarts at 1; rate windows, cached blogs and media counters are
// left as they are.
void Service::resetLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

} // namespace sample
