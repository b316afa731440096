#include "qt/BrowseIcon.h"

#include <QPainter>
#include <QPixmap>

QIcon browseIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);

    // Back of the folder, with its tab.
    painter.setPen(QColor(128, 96, 0));
    painter.setBrush(QColor(230, 190, 60));
    painter.drawRect(1, 5, 12, 9);
    painter.drawRect(1, 4, 5, 1);

    // The sheet standing in the folder, with its lines of text.
    painter.setPen(QColor(96, 96, 96));
    painter.setBrush(Qt::white);
    painter.drawRect(4, 1, 8, 10);
    painter.setPen(QColor(0, 0, 160));
    for (int y = 3; y <= 9; y += 2) {
        painter.drawLine(6, y, 10, y);
    }

    // Front flap of the open folder, tilted forward.
    painter.setPen(QColor(128, 96, 0));
    painter.setBrush(QColor(255, 220, 90));
    const QPoint flap[] = {{3, 8}, {15, 8}, {13, 14}, {1, 14}};
    painter.drawPolygon(flap, 4);
    painter.end();

    // QIcon derives the greyed picture for the disabled state.
    return QIcon(pixmap);
}
