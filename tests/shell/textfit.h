#pragma once

// Whether the texts of a table fit their columns: the headings and the cell texts measured
// with the view's font against the widths of their sections.
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStringList>
#include <QStyle>

namespace mirvale::test {

inline int textMargin(const QWidget *view)
{
    const QStyle *style = view->style();
    return 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
}

// The texts of a header that do not fit their sections, as "column: text".
inline QStringList cutHeadings(QHeaderView *header)
{
    QStringList cut;
    const QFontMetrics metrics(header->font());
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
        if (metrics.horizontalAdvance(text) + margin > header->sectionSize(c))
            cut << QString::number(c) + QStringLiteral(": ") + text;
    }
    return cut;
}

// The cell texts of a model shown in a view that do not fit their columns; a tick box in a
// cell takes its room as well.
inline QStringList cutCells(QAbstractItemView *view, QHeaderView *header)
{
    QStringList cut;
    const QFontMetrics metrics(view->font());
    const int margin = textMargin(view);
    const int tick = view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) +
                     view->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, view);
    const QAbstractItemModel *model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c))
                continue;
            const QModelIndex index = model->index(r, c);
            const QString text = index.data().toString();
            int wanted = metrics.horizontalAdvance(text) + margin;
            if (index.data(Qt::CheckStateRole).isValid())
                wanted += tick;
            if (!text.isEmpty() && wanted > header->sectionSize(c))
                cut << QStringLiteral("%1/%2: %3").arg(r).arg(c).arg(text);
        }
    return cut;
}

} // namespace mirvale::test
