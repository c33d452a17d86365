// Stands in for the desktop's handler of an address scheme (QDesktopServices::setUrlHandler): records
// the addresses the program asked to open instead of opening them.
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};
