// sample-service --port <n> --blogs <dir> [options]: serves the blogs of <dir> on 127.0.0.1.
#include "sampleservice.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The signal handlers cannot capture, so they reach the service through this pointer; it is set
// before they are installed.
sample::Service* running = nullptr;

void usage(FILE* out) {
    std::fputs("usage: sample-service --port <n> --blogs <dir> [options]\n"
               "Serves /v2/blog/<name>.tumblr.com/info and /posts (api_key, offset or before, limit\n"
               "1 to 20, tag, type, page_number: the cursor of each page's _links.next),\n"
               "/avatar (a redirect to media/avatar.png) and /media/<name>/<file> from\n"
               "<dir>/<name>/posts.json, blog.json and media/ on 127.0.0.1.\n"
               "options:\n"
               "  --port <n>               port to listen on; 0 picks a free one (printed)\n"
               "  --blogs <dir>            folder of blogs\n"
               "  --latency-ms <n>         delay every request by n milliseconds\n"
               "  --fault <n>:<kind>       answer the n-th API request (counted from 1) with a fault;\n"
               "                           kinds: 404 401 429 429reset 500 nonjson truncated surrogate\n"
               "                           trickle redirect-file redirect-ftp deep posts-object oversized\n"
               "                           limit429 limit420 limit503 day-reset echo empty-object\n"
               "                           status-in-body string-timestamp empty-page\n"
               "  --hourly-limit <n>       allow n API requests an \"hour\" (0, the default: no limit)\n"
               "  --hourly-reset <s>       the \"hour\" lasts s seconds (default 3600)\n"
               "  --daily-limit <n>        allow n API requests a \"day\" (0, the default: no limit)\n"
               "  --daily-reset <s>        the \"day\" lasts s seconds (default 86400)\n"
               "  --retry-after <s>        Retry-After of a 429 answer (default 1)\n"
               "  --vary-media             serve a blog's media/template.jpg, with the name in a comment,\n"
               "                           for every missing .jpg of that blog\n"
               "  --ratelimit-reset <s>    X-Ratelimit-Perhour-Reset of a 429 answer (default 1)\n"
               "  --no-next-links          pages carry no _links.next\n"
               "  --ignore-before          answer from the newest post whatever `before` says\n"
               "  --domain <host>=<name>   the blog <name> also answers as its own domain <host>\n"
               "  --dashboard-only <name>  the blog <name> is for signed-in readers only (404, code 4012)\n"
               "  --help                   this text\n",
               out);
}

} // namespace

// Arguments are read left to right. An option that needs a value but comes last finds no match and
// is reported as unknown or incomplete.
int main(int argc, char** argv) {
    sample::Options options;
    // -1 marks a port that was not given; 0 is accepted and asks for a free port.
    int port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--port" && hasValue) {
            // atoi turns a non-number into 0, so "--port x" asks for a free port instead of
            // failing.
            port = std::atoi(argv[++i]);
        } else if (arg == "--blogs" && hasValue) {
            options.blogsDir = argv[++i];
        } else if (arg == "--latency-ms" && hasValue) {
            options.latencyMs = std::atoi(argv[++i]);
        } else if (arg == "--vary-media") {
            options.varyMedia = true;
        } else if (arg == "--hourly-limit" && hasValue) {
            options.hourlyLimit = std::atoi(argv[++i]);
        } else if (arg == "--hourly-reset" && hasValue) {
            options.hourlyResetSeconds = std::atoi(argv[++i]);
        } else if (arg == "--daily-limit" && hasValue) {
            options.dailyLimit = std::atoi(argv[++i]);
        } else if (arg == "--daily-reset" && hasValue) {
            options.dailyResetSeconds = std::atoi(argv[++i]);
        } else if (arg == "--retry-after" && hasValue) {
            options.retryAfterSeconds = std::atoi(argv[++i]);
        } else if (arg == "--ratelimit-reset" && hasValue) {
            options.ratelimitResetSeconds = std::atoi(argv[++i]);
        } else if (arg == "--no-next-links") {
            options.nextLinks = false;
        } else if (arg == "--ignore-before") {
            options.ignoreBefore = true;
        } else if (arg == "--domain" && hasValue) {
            const std::string pair = argv[++i];
            const auto equals = pair.find('=');
            // Rejects a pair with no '=' or with an empty host or name, e.g. "=name" or "host=". A
            // repeated host keeps the last name given.
            if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) {
                std::fprintf(stderr, "sample-service: bad domain '%s' (host=name)\n", pair.c_str());
                return 2;
            }
            options.domains[pair.substr(0, equals)] = pair.substr(equals + 1);
        } else if (arg == "--dashboard-only" && hasValue) {
            options.dashboardOnly.push_back(argv[++i]);
        } else if (arg == "--fault" && hasValue) {
            // "n:kind", e.g. "3:429", answers the third API request with a 429. The kind must name
            // a known fault.
            const std::string settings = argv[++i];
            const auto colon = settings.find(':');
            sample::FaultKind kind;
            if (colon == std::string::npos || !sample::parseFaultKind(settings.substr(colon + 1), kind)) {
                std::fprintf(stderr, "sample-service: bad fault '%s'\n", settings.c_str());
                return 2;
            }
            // The request number goes through atoi, so a non-numeric count becomes 0. Giving the
            // same number again replaces the earlier kind.
            options.faults[std::atoi(settings.substr(0, colon).c_str())] = kind;
        } else {
            std::fprintf(stderr, "sample-service: unknown or incomplete option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Both a port and a blogs folder are required; a missing one prints the usage text to stderr.
    if (port < 0 || options.blogsDir.empty()) {
        usage(stderr);
        return 2;
    }
    sample::Service service(options);
    // Set before the handlers so that SIGINT or SIGTERM always finds a service to stop.
    running = &service;
    std::signal(SIGINT, [](int) { running->stop(); });
    std::signal(SIGTERM, [](int) { running->stop(); });
    // A false result from run is reported as a failure to listen on the loopback address.
    if (!service.run(port)) {
        std::fprintf(stderr, "sample-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    return 0;
}
