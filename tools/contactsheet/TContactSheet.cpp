/*
 * Renders the added cells onto one image as a grid, filled row by row. Every cell takes the
 * largest picture's width and height plus a label strip sized from a 14-pixel font, and a fixed
 * margin surrounds and separates the cells.
 */
#include "tools/contactsheet/TContactSheet.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int Margin = 12;

} // namespace

QImage TContactSheet::Render() const {
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    const int labelHeight = QFontMetrics(font).height() + 4;
    int cellWidth = 1, cellHeight = 1;
    for (const TCell& cell : Cells) {
        cellWidth = std::max(cellWidth, cell.Picture.width());
        cellHeight = std::max(cellHeight, cell.Picture.height());
    }
    const int count = static_cast<int>(Cells.size());
    // With 5 cells and Columns 3, columns is 3 and rows is 2; with no cells, or Columns below 1,
    // columns and rows are at least 1, so the sheet still has a size.
    const int columns = std::max(1, std::min(Columns, count));
    const int rows = std::max(1, (count + columns - 1) / columns);
    QImage sheet(Margin + columns * (cellWidth + Margin),
                 Margin + rows * (labelHeight + cellHeight + Margin), QImage::Format_RGB32);
    sheet.fill(QColor(224, 224, 224));
    QPainter painter(&sheet);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < count; ++i) {
        const int x = Margin + (i % columns) * (cellWidth + Margin);
        const int y = Margin + (i / columns) * (labelHeight + cellHeight + Margin);
        painter.drawText(QRect(x, y, cellWidth, labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         Cells[i].Label);
        painter.drawImage(x, y + labelHeight, Cells[i].Picture);
    }
    return sheet;
}
