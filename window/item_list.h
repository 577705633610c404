// The list of files and folders to pack: its model, the table that shows it
// and the title that counts it. The window places the two widgets and turns
// the changes into status texts.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ItemListModel;
class ItemListView;
class QLabel;

class ItemList : public QObject {
    Q_OBJECT
public:
    explicit ItemList(QObject* parent = nullptr);

    // "추가된 항목 (N)" and the table, built once.
    QLabel* count_label() const { return _count_label; }
    ItemListView* view() const { return _view; }

    // The Items, in the order they were added.
    const QStringList& paths() const;

    // Adds the paths that exist, each once (see ItemListModel::add).
    void add(const QStringList& paths);
    void remove_path(const QString& path);
    // The rows selected in the table.
    void remove_selected();
    void clear();
    // Reads every Item's kind and size again.
    void refresh();

signals:
    // After every add, with the number of Items now listed.
    void added(int count);
    // After every removal (also of nothing), with the number left.
    void removed(int remaining);

private:
    void _remove_rows(const QList<int>& rows);
    void _show_count();

    ItemListModel* _model = nullptr;
    ItemListView* _view = nullptr;
    QLabel* _count_label = nullptr;
};
