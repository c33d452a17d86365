#include "runlock.h"

#include <QFile>
#include <QHostInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a lock file says of its process: "4711\nhost1\n" as "process 4711 on host1".
QString holderOf(const QByteArray& text) {
    const QStringList lines = QString::fromUtf8(text.left(512)).split(u'\n', Qt::SkipEmptyParts);
    bool number = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&number);
    if (!number || pid <= 0)
        return lines.isEmpty() ? QString() : QStringLiteral("an unreadable lock");
    QString holder = QStringLiteral("process %1").arg(pid);
    if (const QString host = lines.value(1).trimmed(); !host.isEmpty())
        holder += QStringLiteral(" on ") + host.left(255);
    return holder;
}

QByteArray readAll(int fd) {
    QByteArray text;
    char buffer[512];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; text.size() < 4096 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    return text;
}

} // namespace

RunLock::RunLock(QString path) : path_(std::move(path)) {
    const QByteArray name = QFile::encodeName(path_);
    // A lock is let go by removing its file: one locked after it was removed is locked again, so that
    // two runs never both hold the file of one name.
    for (int attempt = 0; attempt < 10; ++attempt) {
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            failure_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                state_ = State::Busy;
                holder_ = holderOf(readAll(fd_));
            } else {
                failure_ = QString::fromLocal8Bit(std::strerror(error));
            }
            ::close(fd_);
            fd_ = -1;
            return;
        }
        struct stat locked {
        }, named{};
        if (::fstat(fd_, &locked) == 0 && ::stat(name.constData(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            break;
        ::close(fd_); // removed meanwhile by the run that let go: again
        fd_ = -1;
    }
    if (fd_ < 0) {
        failure_ = QStringLiteral("the lock file keeps being removed");
        return;
    }
    state_ = State::Held;
    tookOverFrom_ = holderOf(readAll(fd_));
    const QByteArray self =
        QByteArray::number(qint64(::getpid())) + '\n' + QHostInfo::localHostName().toUtf8() + '\n';
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 ||
        ::write(fd_, self.constData(), static_cast<size_t>(self.size())) != self.size()) {
        // The lock is held all the same; only its note of the process is missing.
    }
}

RunLock::~RunLock() {
    if (fd_ < 0)
        return;
    // Removed while it is still held: the next run makes a new one, and finds no lock of anybody.
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}
