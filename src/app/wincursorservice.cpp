#include "wincursorservice.h"

#include <QCursor>
#include <QGuiApplication>

// Qt's application override cursor takes precedence over the cursor of every widget, so it serves as
// the one place through which all cursor requests pass while an override is set.
void TWinCursorService::SetCursorOverride(int16_t cursor) {
    FCursorOverride = cursor;
    if (cursor == crDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    const QCursor shape(cursor == crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor);
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(shape);
    else
        QGuiApplication::setOverrideCursor(shape);
}

int16_t TWinCursorService::GetCursor() {
    const QCursor* current = QGuiApplication::overrideCursor();
    return current && current->shape() == Qt::WaitCursor ? crHourGlass : crDefault;
}
