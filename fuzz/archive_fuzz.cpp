// Fuzz target: a content file in, read whole and read by its posts' keys (the night's way). Both must
// learn the same of it: the state, the posts, the newest, the coverage, the damage; where the keys are
// read, they are the whole reading's posts in the file's order, and the posts' bytes lie between the
// byte-order mark and the coverage's line. A difference, a crash or undefined behaviour is a finding.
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
    // The posts' bytes: from after the byte-order mark to the coverage's line (or the end).
    const qint64 from = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    if (keyed.keys->posts != expected || keyed.keys->from != from || keyed.keys->to < keyed.keys->from ||
        keyed.keys->to > static_cast<qint64>(size) ||
        (keyed.coverage &&
         (keyed.keys->to == 0 || data[keyed.keys->to] != '{' || data[keyed.keys->to - 1] != '\n')))
        __builtin_trap();
    return 0;
}
