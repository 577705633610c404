/*
 * Holds the list in three containers that must change together: _paths gives the order, _shown the
 * texts for the same row, and _listed answers quickly whether a path is already in. add() brings a
 * path to canonical form first, so that two spellings of one entry meet in that set. Views get the
 * cached texts through data(), so painting reads nothing from disk; only add() and refresh() do.
 */
#include "item_list_model.h"

#include "human_size.h"
#include "path_text.h"
#include "zip_service.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

namespace {

// The canonical absolute form of a path: a leading tilde expanded, made
// absolute against the working folder, "." and ".." removed and every link
// resolved. Empty when nothing exists there (a dangling link included).
QString canonical_item(const QString& path)
{
    if (path.isEmpty()) return QString();
    // Resolved step by step as far as the path exists, so that "a/gone/../b"
    // still names a/b; whether anything is there is asked afterwards.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(zip_service::expand_user(to_fs_path(path)), error);
    if (error) return QString();
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error || !fs::exists(canonical, error)) return QString();
    // Forward slashes are what Qt's file classes use, and one fixed form is needed because this
    // text is the key in _listed.
    return QDir::fromNativeSeparators(to_native_text(canonical));
}

} // namespace

ItemListModel::ItemListModel(QObject* parent) : QAbstractTableModel(parent) {}

ItemListModel::Shown ItemListModel::read(const QString& path)
{
    const QFileInfo info(path);
    Shown shown;
    shown.folder = info.isDir();
    // A root has no last component: only the symbol shows, and the root
    // itself stands in the path column.
    shown.name = (shown.folder ? QStringLiteral("📁  ") : QStringLiteral("📄  ")) + info.fileName();
    shown.parent = QDir::toNativeSeparators(info.absolutePath());
    // An entry that is gone by the time of a refresh is not a folder to QFileInfo, so it gets the
    // file symbol and "--" as its size.
    shown.size = shown.folder ? QStringLiteral("--")
                              : (info.exists() ? human_size_text(info.size()) : QStringLiteral("--"));
    return shown;
}

void ItemListModel::add(const QStringList& paths)
{
    QStringList fresh;
    QList<Shown> shown;
    for (const QString& path : paths) {
        const QString item = canonical_item(path);
        if (item.isEmpty() || _listed.contains(item)) continue;
        // Entered at once, not after the loop, so that a repeat within the same call is caught
        // too: "/a/x" and "/a/./x" give one row.
        _listed.insert(item);
        fresh << item;
        shown << read(item);
    }
    // Without this, nothing new would announce a range whose end lies before its start, which Qt
    // does not allow. With 3 Items listed and 2 fresh ones, the range is rows 3 to 4.
    if (fresh.isEmpty()) return;
    const int first = static_cast<int>(_paths.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
    _paths << fresh;
    _shown << shown;
    endInsertRows();
}

void ItemListModel::remove_rows(QList<int> rows)
{
    // std::unique drops only equal neighbours, so the sort has to come before it.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Highest first, so the lower row numbers stay valid; neighbours go together.
    for (qsizetype i = 0; i < rows.size();) {
        // Rows 5, 2, 4, 4 arrive here as 5, 4, 2: the first pass stretches from 5 down to 4 and
        // removes both in one step, the second removes 2. The inner loop moves i past the run,
        // also when the run is then skipped.
        const int last = rows[i];
        int first = last;
        while (++i < rows.size() && rows[i] == first - 1) first = rows[i];
        // A run that reaches outside the list is skipped whole, since the begin call needs rows
        // that exist.
        if (first < 0 || last >= _paths.size()) continue;
        beginRemoveRows(QModelIndex(), first, last);
        // The set is cleared first, while _paths still holds the texts to look up; a path left in
        // it could not be added again.
        for (int row = first; row <= last; ++row) _listed.remove(_paths.at(row));
        _paths.remove(first, last - first + 1);
        _shown.remove(first, last - first + 1);
        endRemoveRows();
    }
}

void ItemListModel::remove_path(const QString& path)
{
    // Compares the stored canonical text exactly; another spelling of the same entry finds no row
    // and changes nothing.
    const qsizetype row = _paths.indexOf(path);
    if (row >= 0) remove_rows({static_cast<int>(row)});
}

void ItemListModel::clear()
{
    beginResetModel();
    _paths.clear();
    _shown.clear();
    _listed.clear();
    endResetModel();
}

void ItemListModel::refresh()
{
    for (qsizetype row = 0; row < _paths.size(); ++row) _shown[row] = read(_paths.at(row));
    // One signal covers the whole table, as no row moves and selections can stay. An empty list
    // has no valid corner index to name.
    if (!_paths.isEmpty()) emit dataChanged(index(0, 0), index(rowCount() - 1, COLUMN_COUNT - 1));
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_paths.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _paths.size()) return {};
    const Shown& shown = _shown.at(index.row());
    // Gives the full path whatever the column, unlike the shown texts.
    if (role == Qt::UserRole) return _paths.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NAME: return shown.name;
        case PARENT: return shown.parent;
        case SIZE: return shown.size;
        case KIND: return shown.folder ? QStringLiteral("폴더") : QStringLiteral("파일");
        case REMOVE: return QStringLiteral("×");
        default: return {};
        }
    }
    if (role == Qt::AccessibleTextRole && index.column() == REMOVE)
        return QStringLiteral("목록에서 빼기: ") + QFileInfo(_paths.at(index.row())).fileName();
    if (role == Qt::ToolTipRole && index.column() == REMOVE) return QStringLiteral("목록에서 빼기");
    return {};
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NAME: return QStringLiteral("이름");
    case PARENT: return QStringLiteral("경로");
    case SIZE: return QStringLiteral("크기");
    case KIND: return QStringLiteral("종류");
    default: return QString();
    }
}
