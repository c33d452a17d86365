// A local stand-in for the blog service's API v2: blog info, pages of posts and the blogs' pictures,
// served on 127.0.0.1 from a folder of blogs, with faults on request for tests and benchmarks.
#pragma once

#include <chrono>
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
    void resetLog();

private:
    struct Blog;
    void setupRoutes();
    std::shared_ptr<const Blog> blog(const std::string& name);

    Options options_;
    std::unique_ptr<httplib::Server> server_;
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
