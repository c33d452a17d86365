/*
 * Serves a log's lines to a list view newest first while storing them oldest first, so new lines
 * are appended and older ones stay in place; add reports them as rows on top, and clear resets the
 * model.
 */
#include "newestfirstlines.h"

int NewestFirstLines::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant NewestFirstLines::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole))
        return QVariant();
    // Row 0 is the last stored line: with three lines, row 0 gives lines_[2] and row 2 gives
    // lines_[0].
    return lines_[lines_.size() - 1 - static_cast<std::size_t>(index.row())];
}

void NewestFirstLines::add(const QStringList& oldestFirst) {
    if (oldestFirst.isEmpty())
        return;
    // The appended lines become rows 0 to n-1, above every older row.
    beginInsertRows(QModelIndex(), 0, static_cast<int>(oldestFirst.size()) - 1);
    lines_.insert(lines_.end(), oldestFirst.begin(), oldestFirst.end());
    endInsertRows();
}

void NewestFirstLines::clear() {
    beginResetModel();
    lines_.clear();
    lines_.shrink_to_fit();
    endResetModel();
}
