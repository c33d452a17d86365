// generate-blog <blogs-dir> <name> <posts> [--pictures|--photos]: writes a blog in the sample service's
// format.
// Each post is a realistic mix: a heading, a paragraph with bold, italic and a link, a second-level
// heading, a paragraph with a line break, a three-item list and a closing paragraph, of varying length,
// its words drawn from thousands as real text draws them (the JSON compresses about 4:1). Posts go back
// from 2024-06-30, one every six hours or closer, so that even 100,000 posts stay after 1970 (inside the
// window's default days). With --pictures every third post is a photo post whose pictures the service
// serves. With --mixed the posts take every type in turn (text, photo, quote, link, audio, video,
// answer), the photo posts with a small picture. With --photos every post is a photo post with a picture of
// real size: a JPEG of 2048 x 1536 pixels and about 1 MB, which the service (with --vary-media) serves with
// bytes of its own per post.
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: generate-blog <blogs-dir> <name> <posts> [--pictures|--mixed|--photos]\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / argv[2];
    const std::string name = argv[2];
    const int count = std::atoi(argv[3]);
    const bool pictures = argc > 4 && std::string(argv[4]) == "--pictures";
    const bool photos = argc > 4 && std::string(argv[4]) == "--photos";
    const bool mixed = argc > 4 && std::string(argv[4]) == "--mixed";
    std::filesystem::create_directories(dir / "media");

    static const char* words[] = {"Hafen", "Morgen",   "Straße", "über",    "river", "light",
                                  "Ωμέγα", "summer",   "Bäume",  "journey", "café",  "winter",
                                  "Käse",  "mountain", "Brücke", "sea"};
    // A vocabulary of thousands of words, so that the index of words has something to sort.
    static const char* stems[] = {"Abend", "Blume", "Dorf", "Ernte",  "Fluss", "Garten", "Insel", "Jahr",
                                  "Licht", "Nacht", "Ofen", "Quelle", "Sonne", "Tal",    "Ufer",  "Zeit"};
    const auto vocabulary = [&](int n) {
        std::string word = stems[n % 16];
        for (int k = (n / 16) % 4000;; k /= 26) {
            word += static_cast<char>('a' + k % 26);
            if (k < 26)
                break;
        }
        return word;
    };
    // Words drawn as real text draws them: a few very often, most rarely (about Zipf's law), so that
    // the posts compress about as much as real ones do, not thirty times.
    const auto sentence = [&](int seed, int length) {
        std::mt19937 draw(static_cast<unsigned>(seed) * 2654435761u + static_cast<unsigned>(length));
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::string text;
        for (int i = 0; i < length; ++i) {
            if (i)
                text += ' ';
            const int rank = static_cast<int>(std::exp(uniform(draw) * std::log(64000.0))) - 1;
            text += rank < 16 ? std::string(words[rank]) : vocabulary(rank);
        }
        return text;
    };
    // Posts of every length: most short, some long.
    const auto words_in = [&](int i, int usual) {
        std::mt19937 draw(static_cast<unsigned>(i) * 40503u + 17u);
        return std::max(3,
                        static_cast<int>(usual * std::exp(std::normal_distribution<double>(0.0, 0.8)(draw))));
    };
    nlohmann::ordered_json posts = nlohmann::ordered_json::array();
    const long long newest = 1719705600; // 2024-06-30
    const long long oldest = 31536000;   // 1971-01-01
    const long long step = std::min(6LL * 3600, (newest - oldest) / std::max(1, count));
    for (int i = 0; i < count; ++i) {
        nlohmann::ordered_json post;
        const long long id = 740000000000000000LL + i;
        const std::string slug = "post-" + std::to_string(i);
        post["blog_name"] = name;
        post["id"] = id;
        post["post_url"] = "https://" + name + ".tumblr.com/post/" + std::to_string(id) + "/" + slug;
        post["slug"] = slug;
        post["timestamp"] = newest - step * i;
        post["summary"] = sentence(i, 6);
        post["tags"] = {words[i % 16], words[(i + 5) % 16]};
        const std::string body = "<h1>" + sentence(i + 7, 3) + "</h1><p>" + sentence(i, words_in(i, 40)) +
                                 " <b>" + sentence(i + 1, 3) + "</b> <i>" + sentence(i + 2, 4) +
                                 "</i>, see <a href=\"https://example.org/" + slug + "\">" +
                                 sentence(i + 5, 2) + "</a> &amp; more&hellip;</p><h2>" + sentence(i + 8, 3) +
                                 "</h2><p>" + sentence(i + 9, words_in(i + 1, 12)) + "<br/>" +
                                 sentence(i + 10, 12) + "</p><ul><li>" + sentence(i + 3, 5) + "</li><li>" +
                                 sentence(i + 4, 5) + "</li><li>" + sentence(i + 11, 5) +
                                 "</li></ul><p>also " + vocabulary(i * 7) + " " + vocabulary(i * 13 + 1) +
                                 " " + vocabulary(i * 31 + 2) + " " + vocabulary(i * 3 + 5) + " " +
                                 vocabulary(i + 11) + " &rsquo;til the end.</p>";
        const int kind = mixed ? i % 7 : -1;
        if (kind == 1 || (pictures && i % 3 == 0)) {
            const std::string url = "{{BASE}}/media/" + name + "/picture-" + std::to_string(i) + ".png";
            post["type"] = "photo";
            post["caption"] = body;
            post["photos"] = {
                {{"caption", ""}, {"original_size", {{"url", url}, {"width", 64}, {"height", 48}}}}};
        } else if (kind == 2) {
            post["type"] = "quote";
            post["text"] = sentence(i, 18) + " &ndash; &bdquo;" + sentence(i + 3, 4) + "&ldquo;";
            post["source"] = "<p>" + sentence(i + 4, 3) + ", <i>" + sentence(i + 5, 2) + "</i></p>";
        } else if (kind == 3) {
            post["type"] = "link";
            post["title"] = sentence(i + 6, 4);
            post["url"] = "https://example.org/links/" + slug;
            post["description"] = body;
        } else if (kind == 4) {
            post["type"] = "audio";
            post["artist"] = sentence(i + 2, 2);
            post["album"] = sentence(i + 3, 3);
            post["caption"] = body;
            post["audio_url"] = "https://example.org/audio/" + slug + ".mp3";
        } else if (kind == 5) {
            post["type"] = "video";
            post["caption"] = body;
            post["video_url"] = "https://example.org/video/" + slug + ".mp4";
        } else if (kind == 6) {
            post["type"] = "answer";
            post["question"] = sentence(i + 1, 9) + "?";
            post["answer"] = body;
        } else if (photos) {
            const std::string url = "{{BASE}}/media/" + name + "/photo-" + std::to_string(i) + ".jpg";
            post["type"] = "photo";
            post["caption"] = "<p>" + sentence(i, 12) + " <b>" + sentence(i + 1, 3) + "</b></p>";
            post["photos"] = {
                {{"caption", ""}, {"original_size", {{"url", url}, {"width", 2048}, {"height", 1536}}}}};
        } else {
            post["type"] = "text";
            post["title"] = sentence(i + 6, 4);
            post["body"] = body;
        }
        posts.push_back(std::move(post));
    }
    std::ofstream(dir / "posts.json") << posts.dump();
    if (pictures || mixed) {
        // A tiny valid PNG (1 x 1 pixel), under the name of every photo post.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
            0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
            0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
            0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
        for (int k = mixed ? 1 : 0; k < count; k += mixed ? 7 : 3)
            std::ofstream(dir / "media" / ("picture-" + std::to_string(k) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png), sizeof png);
    }
    if (photos) {
        // A photograph's detail: smooth gradients under fine grain, at the quality that gives about 1 MB.
        QImage image(2048, 1536, QImage::Format_RGB32);
        unsigned seed = 12345;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1103515245u + 12345u;
                const int grain = static_cast<int>((seed >> 16) % 48) - 24;
                line[x] = qRgb(std::clamp(x / 9 + grain, 0, 255), std::clamp(y / 7 + grain, 0, 255),
                               std::clamp((x + y) / 15 + grain, 0, 255));
            }
        }
        QByteArray jpeg;
        for (int quality = 95; quality >= 20; quality -= 5) {
            jpeg.clear();
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", quality);
            if (jpeg.size() <= 1100 * 1024)
                break;
        }
        std::ofstream(dir / "media" / "template.jpg", std::ios::binary).write(jpeg.constData(), jpeg.size());
        std::printf("a %lld KB JPEG of 2048 x 1536 for every post\n",
                    static_cast<long long>(jpeg.size() / 1024));
    }
    std::printf("%d posts written to %s\n", count, (dir / "posts.json").c_str());
    return 0;
}
