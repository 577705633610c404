/*
 * Each change runs in one order: the model is altered, the title recounted, then a signal carries
 * the resulting size, so a receiver that calls paths() sees the finished list. The remove command,
 * a row's mark and the keys all end in _remove_rows(). clear() and refresh() emit no signal of
 * this class.
 */
#include "item_list.h"

#include "item_list_model.h"
#include "item_list_view.h"

#include <QLabel>

ItemList::ItemList(QObject* parent) : QObject(parent)
{
    _count_label = new QLabel(QStringLiteral("추가된 항목 (0)"));
    _count_label->setObjectName(QStringLiteral("listTitle"));
    _model = new ItemListModel(this);
    // Made without a parent, like the label: the layout that places them takes ownership.
    _view = new ItemListView(_model);
    connect(_view, &ItemListView::remove_requested, this, &ItemList::_remove_rows);
}

const QStringList& ItemList::paths() const { return _model->paths(); }

void ItemList::add(const QStringList& paths)
{
    _model->add(paths);
    _show_count();
    emit added(static_cast<int>(_model->paths().size()));
}

void ItemList::remove_path(const QString& path)
{
    _model->remove_path(path);
    _show_count();
    emit removed(static_cast<int>(_model->paths().size()));
}

void ItemList::remove_selected() { _remove_rows(_view->selected_rows()); }

void ItemList::_remove_rows(const QList<int>& rows)
{
    _model->remove_rows(rows);
    _show_count();
    emit removed(static_cast<int>(_model->paths().size()));
}

void ItemList::clear()
{
    _model->clear();
    _show_count();
}

void ItemList::refresh() { _model->refresh(); }

void ItemList::_show_count()
{
    _count_label->setText(QStringLiteral("추가된 항목 (%1)").arg(_model->paths().size()));
}
