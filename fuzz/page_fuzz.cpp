// Fuzz target: an answer of the service in, through the JSON reader, the date filter, the formatted
// text of the content memo and the index of words. Errors of a page are fine; a crash, a hang or
// undefined behaviour is a finding.
#include "collect/postcollector.h"
#include "wordindex/indexrun.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HttpClient http;
    HttpResponse response;
    response.status = 200;
    response.body = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::vector<Json> pages;
    qsizetype formatted = 0;
    PostCollector::Hooks hooks;
    hooks.appendText = [&](const QString& text) { formatted += text.size(); };
    hooks.appendPage = [&](Json&& page) { pages.push_back(std::move(page)); };
    PostCollector collector(
        http, {QStringLiteral("http://127.0.0.1:9"), QStringLiteral("k"), QStringLiteral(".t")}, hooks);
    try {
        collector.RESTRequestAfterExecute(
            response, Selection{QStringLiteral("0"), QDate(2000, 1, 1), QDate(2030, 12, 31)});
    } catch (const UserError&) {
        return 0; // an error of the page, with its message
    }
    // The memo's text stays within a fixed multiple of the answer.
    if (formatted > (4 * maxIndentLevels + 4) * static_cast<qsizetype>(size) + 64)
        __builtin_trap();
    WordIndex index{QLocale(QLocale::English)};
    try {
        IndexRun(index, QStringLiteral("EN"), {}, QLocale(QLocale::English)).run(pages, 20);
    } catch (const UserError&) {
        return 0;
    }
    return 0;
}
