// The item table: the list's model shown row for row, one click on a row's
// "×" or Delete / Backspace on the selection removing Items.
#pragma once

#include <QList>
#include <QTableView>

class ItemListModel;

class ItemListView : public QTableView {
    Q_OBJECT
public:
    explicit ItemListView(ItemListModel* model, QWidget* parent = nullptr);

    // The selected rows, each once.
    QList<int> selected_rows() const;

signals:
    // The user asked to remove these rows: a "×" (one row) or the keys.
    void remove_requested(const QList<int>& rows);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int _pressed_mark_row = -1;
};
