#pragma once

#include <QImage>
#include <QString>
#include <vector>

// Pictures laid out in rows on one sheet, each with its label above it. Every
// cell is as large as the largest picture; pictures keep their size.
class TContactSheet {
public:
    struct TCell {
        QString Label;
        QImage Picture;
    };

    explicit TContactSheet(int columns) : Columns(columns) {}
    void Add(QString label, QImage picture) {
        Cells.push_back({std::move(label), std::move(picture)});
    }
    QImage Render() const;

private:
    int Columns;
    std::vector<TCell> Cells;
};
