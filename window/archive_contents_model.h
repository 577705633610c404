// An archive's members as a tree model: one row per file or folder, folders
// holding what lies below them, the columns name, size, modified time and
// kind. Folders that the archive names only in its members' paths are rows
// too, so every member has its place.
#pragma once

#include "zip_service.h"

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <vector>

class ArchiveContentsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NAME, SIZE, MODIFIED, KIND, COLUMN_COUNT };
    enum Role {
        // What the columns sort by: folders before files by name, sizes and
        // times as numbers.
        SORT_ROLE = Qt::UserRole + 1,
        // The row's full name in the archive, "/" between folders.
        MEMBER_NAME_ROLE,
    };

    explicit ArchiveContentsModel(QObject* parent = nullptr);
    ~ArchiveContentsModel() override;

    // Replaces the rows with these members, as list_archive gave them.
    void set_entries(const std::vector<zip_service::ArchiveEntry>& entries);

    struct Summary {
        int files = 0; // everything that is not a folder
        int folders = 0;
        quint64 bytes = 0; // the files' sizes once unpacked, where the archive states them
        int unknown_sizes = 0; // files whose size the archive does not state (a lone .gz)
    };
    Summary summary() const { return _summary; }

    // The name of the one folder every member lies in; empty when the
    // members sit in several places or the top holds a file.
    QString single_top_folder() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Every row can be dragged out of the view.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node;
    Node* node_of(const QModelIndex& index) const;

    std::unique_ptr<Node> _root;
    Summary _summary;
};
