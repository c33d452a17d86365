// Pictures made on the spot, for tests that are not about fetching: an address holding "missing"
// fails, one holding "wide" is 2000 pixels wide, every other is 400 x 300.
#pragma once

#include "worddoc/picturesource.h"

#include <QBuffer>
#include <QImage>
#include <QStringList>

class FakePictures : public PictureSource {
public:
    Picture fetch(const QString& address) override {
        fetched << address;
        if (address.contains("missing"))
            throw PictureError("HTTP 404 Not Found from " + address.toStdString());
        QImage image(address.contains("wide") ? 2000 : 400, 300, QImage::Format_RGB32);
        image.fill(address.contains("red") ? Qt::red : Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return pictureFromBytes(bytes, "image/png", address);
    }
    QStringList fetched;
};
