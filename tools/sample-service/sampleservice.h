// A local stand-in for the blog service's API v2: blog info, pages of posts and the blogs' pictures,
// served on 127.0.0.1 from a folder of blogs, with faults on request for tests and benchmarks.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sample {

// What the service does instead of answering the n-th API request normally.
enum class FaultKind {
    Status404,
    Status401,
    Status429,      // with Retry-After and X-Ratelimit-Perhour-Reset
    Status429Reset, // with X-Ratelimit-Perhour-Reset only
    Status500,
    NonJson,       // 200 with an HTML body
    Truncated,     // the connection closes halfway through the body
    LoneSurrogate, // a page whose JSON holds an unpaired surrogate escape
    Trickle,       // 200 whose body comes one byte a second (for at most a minute)
    RedirectFile,  // 302 to a file: address
    RedirectFtp,   // 302 to an ftp: address
    DeepNesting,   // 200 with posts nested 100,000 levels deep (200 KB)
    PostsNotArray, // 200 whose "posts" is an object
    Oversized,     // 200 with a body of 65 MiB
    // Limits as the service may state them: the Retry-After header is Options::limitRetryAfter (none
    // when empty).
    Limit429,
    Limit420,
    Limit503,
    DayReset,    // 429 with X-Ratelimit-Perday-Reset of two hours and no Perday-Remaining
    EchoRequest, // 400 whose message echoes the request line, key and all
    // Pages that are no pages of posts, or whose posts cannot all be placed.
    EmptyObject,     // 200 with {}
    StatusInBody,    // 200 whose meta.status is 503, with "response": []
    StringTimestamp, // a page whose first post's timestamp is a string
    EmptyPage,       // a page with no posts and no link, whatever the blog holds
};

bool parseFaultKind(const std::string& text, FaultKind& kind);

struct Options {
    std::string blogsDir; // <dir>/<name>/posts.json, blog.json, media/*
    std::string blogSuffix = ".tumblr.com";
    int latencyMs = 0;               // added to every request
    std::map<int, FaultKind> faults; // by the number of the API request, counted from 1
    int retryAfterSeconds = 1;
    int ratelimitResetSeconds = 1;
    // A missing media file of a blog whose media folder holds template.jpg is served as that picture
    // with its own name in a comment: every address has bytes of its own (for photo-blog benchmarks).
    bool varyMedia = false;
    // The service's limits of a key, shortened: N requests in a window of S seconds (0: none). Every
    // answer carries X-Ratelimit-Perhour-* (and -Perday-*) headers; over the limit it is a 429 with
    // Retry-After until the window ends.
    int hourlyLimit = 0;
    int hourlyResetSeconds = 3600;
    int dailyLimit = 0;
    int dailyResetSeconds = 86400;
    // Every API request from this number on (counted from 1) gets `alwaysFault` (0: none).
    int alwaysFaultFrom = 0;
    FaultKind alwaysFault = FaultKind::Status500;
    std::string limitRetryAfter; // the Retry-After of Limit429, Limit420 and Limit503
    // Posts that share a second come in a new order with each request, as they may from the service.
    bool shuffleTies = false;
    // Called with the number of each API request before it is answered: a test changes the blog
    // there (publish, remove, pin), as its writers would between two requests.
    std::function<void(int number)> beforeAnswer;
    // Every page that has more carries `_links.next` with the service's own cursor (`page_number`),
    // as the service's pages do; false: a service whose pages carry no links.
    bool nextLinks = true;
    // Blogs' own domains (www.example.com) and the blog each one is.
    std::map<std::string, std::string> domains;
    // Blogs that only signed-in readers may see: a request with a key alone is answered 404 with the
    // service's error code 4012.
    std::vector<std::string> dashboardOnly;
    // A service that does not take `before` (it answers from the newest post).
    bool ignoreBefore = false;
};

struct LoggedRequest {
    std::string path; // decoded
    std::map<std::string, std::string> params;
    std::chrono::steady_clock::time_point at;
    int retryAfter = -1; // the Retry-After of a 429 for the service's limit; -1 for any other answer
};

class Service {
public:
    explicit Service(Options options);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds 127.0.0.1 on `port` (0: any free one) and serves on a thread of its own; returns the port.
    int start(int port = 0);
    // Binds and serves on the calling thread until stop() is called.
    bool run(int port);
    void stop();

    std::string baseUrl() const;
    std::vector<LoggedRequest> apiRequests() const;
    int mediaRequests() const;
    // What the endless picture (media/<blog>/endless.png, a chunked answer) has sent so far.
    long long mediaBytesSent() const;
    void setFaults(std::map<int, FaultKind> faults);
    // The latency added to every request from now on.
    void setLatency(int ms) { latencyMs_ = ms; }
    void resetLog();

    // Changes to a blog while it is served (its posts.json stays as it is).
    // Publishes a post (compact JSON of a post object), in its place by its timestamp.
    void publish(const std::string& blog, const std::string& post);
    // Deletes the post with this id.
    void remove(const std::string& blog, long long id);
    // Pins the post with this id (it then comes first on the first page), or none with 0.
    void pin(const std::string& blog, long long id);
    // The ids of the blog's posts, newest first.
    std::vector<long long> postIds(const std::string& blog);

private:
    struct Blog;
    void setupRoutes();
    std::shared_ptr<const Blog> blog(const std::string& name);
    void change(const std::string& name, const std::function<void(Blog&)>& edit);

    Options options_;
    std::unique_ptr<httplib::Server> server_;
    std::atomic<int> latencyMs_; // Options::latencyMs, as it is now
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<LoggedRequest> log_;
    int mediaRequests_ = 0;
    struct Window {
        std::chrono::steady_clock::time_point start;
        int count = 0;
    };
    Window hourlyWindow_, dailyWindow_;
    long long mediaBytesSent_ = 0;
    std::map<std::string, std::shared_ptr<const Blog>> blogs_;
};

} // namespace sample
