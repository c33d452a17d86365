// Fuzz target: a content file in, read whole and read by its posts' keys (the night's way). Both must
// learn the same of it: the state, the posts, the newest, the coverage, the damage; where the keys are
// read, they are the whole reading's posts in the file's order, and the posts' bytes lie between its
// first list and its coverage's line. A difference, a crash or undefined behaviour is a finding.
#include "collect/archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const QString blog = QStringLiteral("fuzzed"), suffix = QStringLiteral(".tumblr.com");
    ArchiveRead whole, keyed;
    try {
        whole = readArchive(path, blog, suffix);
    } catch (const UserError&) {
        return 0; // a file that cannot be read at all
    }
    try {
        keyed = readArchiveKeys(path, blog, suffix);
    } catch (const UserError&) {
        __builtin_trap(); // the whole reading read it
    }
    if (keyed.state != whole.state || keyed.posts != whole.posts || keyed.newest != whole.newest ||
        keyed.coverage != whole.coverage || keyed.damage != whole.damage || keyed.uuid != whole.uuid ||
        keyed.otherBlog != whole.otherBlog)
        __builtin_trap();
    if (!keyed.keys)
        return 0;
    std::vector<std::pair<std::string, qint64>> expected;
    for (const Json& page : whole.pages)
        if (const Json* posts = jsonFind(page, u"response.posts"); posts && posts->is_array())
            for (const Json& post : *posts)
                expected.emplace_back(postKey(post), postTimestamp(post));
    if (keyed.keys->posts != expected || keyed.keys->from < 0 || keyed.keys->to < keyed.keys->from ||
        keyed.keys->to > static_cast<qint64>(size) || data[keyed.keys->from] != '[')
        __builtin_trap();
    return 0;
}
