// Lines of a log shown newest first, kept oldest first: the lines that come go on top without a
// widget item each and without moving the lines below (a list widget of 100,000 lines took a second
// and 33 MiB more than this).
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <vector>

class NewestFirstLines : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Puts the lines, oldest first, on top.
    void add(const QStringList& oldestFirst);
    void clear();

private:
    std::vector<QString> lines_; // oldest first
};
