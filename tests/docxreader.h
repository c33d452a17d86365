// Reading documents back with independent tools: python-docx (through read_docx.py) and LibreOffice.
#pragma once

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// What python-docx finds in the document, as read_docx.py prints it.
inline QJsonObject readDocx(const QString& path) {
    QProcess python;
    python.start("/usr/bin/python3", {VELLUMO_READ_DOCX, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// One part of the package, as unzip reads it.
inline QByteArray packagePart(const QString& path, const QString& part) {
    QProcess unzip;
    unzip.start("unzip", {"-p", path, part});
    EXPECT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    return unzip.readAllStandardOutput();
}

// Every part of the document is valid against the published OOXML schemas.
inline void expectValidOoxml(const QString& path) {
    QProcess validate;
    validate.start("/bin/bash", {VELLUMO_VALIDATE_OOXML, path});
    ASSERT_TRUE(validate.waitForFinished(120000));
    EXPECT_EQ(validate.exitCode(), 0)
        << validate.readAllStandardOutput().toStdString() << validate.readAllStandardError().toStdString();
}

// The document converted to PDF by LibreOffice, into `out`: the PDF's path.
inline QString libreOfficePdf(const QString& path, const QTemporaryDir& out) {
    QProcess office;
    office.start("soffice", {"-env:UserInstallation=file://" + out.filePath("profile"), "--headless",
                             "--convert-to", "pdf", "--outdir", out.path(), path});
    EXPECT_TRUE(office.waitForFinished(180000)) << "LibreOffice did not finish";
    EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardOutput().toStdString()
                                    << office.readAllStandardError().toStdString();
    return out.filePath(QFileInfo(path).completeBaseName() + ".pdf");
}

// LibreOffice converts the document to PDF without error.
inline void expectLibreOfficeOpens(const QString& path) {
    QTemporaryDir out;
    const QFileInfo pdf(libreOfficePdf(path, out));
    EXPECT_TRUE(pdf.exists());
    EXPECT_GT(pdf.size(), 1000);
}

// The document's pages as LibreOffice lays them out: the text of each page of its PDF, as
// "pdftotext -layout" reads it.
inline QStringList renderedPages(const QString& path) {
    QTemporaryDir out;
    QProcess text;
    text.start("pdftotext", {"-layout", libreOfficePdf(path, out), "-"});
    EXPECT_TRUE(text.waitForFinished(60000));
    EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}
