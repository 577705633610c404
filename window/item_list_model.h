// The list of files and folders to pack, as a table model: one row per Item,
// the columns name, parent folder, size, kind and the row's remove mark.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NAME, PARENT, SIZE, KIND, REMOVE, COLUMN_COUNT };

    explicit ItemListModel(QObject* parent = nullptr);

    // The Items in the order they were added.
    const QStringList& paths() const { return _paths; }

    // Adds the paths that exist, in canonical absolute form, each once; an
    // entry's kind and size are read once, here.
    void add(const QStringList& paths);
    // Removes the Items at these rows, in one step per run of neighbours.
    void remove_rows(QList<int> rows);
    void remove_path(const QString& path);
    void clear();
    // Reads every Item's kind and size again (an entry may have changed or gone).
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Shown {
        QString name; // with the kind's symbol
        QString parent;
        QString size;
        bool folder = false;
    };
    static Shown read(const QString& path);

    QStringList _paths;
    QList<Shown> _shown; // row for row with _paths
    QSet<QString> _listed;
};
