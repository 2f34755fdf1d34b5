#pragma once
// Where a row of a list shows, in its viewport: where a click on it lands.
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QRect>

namespace zarnu::test {

inline QRect row_rect(const QAbstractItemView* view, int row)
{
    return view->visualRect(view->model()->index(row, 0));
}

} // namespace zarnu::test
