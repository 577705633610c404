/*
 * Turns the flat entry list of an archive into a tree and serves it to Qt's item views. Loading
 * new entries replaces the whole tree and recounts the summary within one model reset. Each index
 * carries a pointer to its node, which the other methods read back to find children, parents and
 * cell values. Indexes and node pointers are therefore good only until the next load.
 */
#include "archive_contents_model.h"

#include "human_size.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <optional>

// One part of a path, owning the parts below it. Children are held through unique_ptr, so a node
// keeps its address when the vector grows, and the plain pointers in parent, by_name and the
// model's indexes stay good. The root is a node with an empty name that never appears as a row.
struct ArchiveContentsModel::Node {
    QString name; // the last part of the path
    QString full_name;
    Node* parent = nullptr;
    // The position in the parent's children. It stays right because children are only appended,
    // never moved or removed.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    QHash<QString, Node*> by_name;
    // A folder until an entry says otherwise: "a/b.txt" alone also creates "a", which has no entry
    // of its own.
    zip_service::EntryKind kind = zip_service::EntryKind::folder;
    std::optional<quint64> size = 0; // nothing when the archive does not state it
    QDateTime modified; // invalid when the archive records none
    bool encrypted = false;

    bool is_folder() const { return kind == zip_service::EntryKind::folder; }

    // Finds the child for one path part or adds it, so entries that share a folder share its node.
    // Under "a/b" the part "c" gets the full name "a/b/c"; under the root, whose full name is
    // empty, it is just "c".
    Node* child(const QString& part)
    {
        if (Node* found = by_name.value(part)) return found;
        auto added = std::make_unique<Node>();
        added->name = part;
        added->full_name = full_name.isEmpty() ? part : full_name + QLatin1Char('/') + part;
        added->parent = this;
        added->row = static_cast<int>(children.size());
        // The raw pointer has to be taken before the move below, which leaves added empty.
        by_name.insert(part, added.get());
        children.push_back(std::move(added));
        return children.back().get();
    }
};

namespace {

// The kinds as `list` names them.
QString kind_text(zip_service::EntryKind kind, bool encrypted)
{
    using zip_service::EntryKind;
    switch (kind) {
    case EntryKind::file: return encrypted ? QStringLiteral("파일 (암호)") : QStringLiteral("파일");
    case EntryKind::folder: return QStringLiteral("폴더");
    case EntryKind::symlink:
    case EntryKind::hardlink: return QStringLiteral("링크");
    case EntryKind::device: return QStringLiteral("장치");
    case EntryKind::fifo: return QStringLiteral("특수");
    case EntryKind::other: break;
    }
    return QStringLiteral("기타");
}

} // namespace

ArchiveContentsModel::ArchiveContentsModel(QObject* parent)
    : QAbstractItemModel(parent),
      _root(std::make_unique<Node>())
{
}

// Defined here, where Node is a complete type, because destroying the unique_ptr to the root needs
// its full definition.
ArchiveContentsModel::~ArchiveContentsModel() = default;

void ArchiveContentsModel::set_entries(const std::vector<zip_service::ArchiveEntry>& entries)
{
    // Has to come before the old root is replaced: views must let go of their indexes, which point
    // into the tree about to be freed.
    beginResetModel();
    _root = std::make_unique<Node>();
    _summary = {};
    for (const zip_service::ArchiveEntry& entry : entries) {
        // "./a/b/" is the row a/b; empty parts and "." stand for nothing.
        QStringList parts;
        for (const QString& part : QString::fromStdString(entry.name).split(QLatin1Char('/')))
            if (!part.isEmpty() && part != QLatin1String(".")) parts << part;
        // An entry such as "./" has no parts left, and without this check its values would be
        // written to the root.
        if (parts.isEmpty()) continue;
        Node* node = _root.get();
        for (const QString& part : parts) node = node->child(part);
        // Only the node of the last part takes the entry's values. When a name is listed twice,
        // the later entry overwrites the earlier one.
        node->kind = entry.kind;
        node->size = entry.size;
        node->encrypted = entry.encrypted;
        // Text that does not parse as an ISO date gives an invalid QDateTime, which is shown as
        // "--".
        node->modified = QDateTime::fromString(QString::fromStdString(entry.modified), Qt::ISODate);
    }
    // Counted over the rows: a member listed twice is one row, as it is one
    // file on disk.
    std::vector<const Node*> pending{_root.get()};
    // Walks the tree with its own stack instead of recursion. The root is not counted, and
    // whatever is not a folder, links included, counts as a file. "a/b.txt" with 5 bytes and
    // "c.txt" without a size give 1 folder, 2 files, 5 bytes and 1 unknown size.
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        for (const auto& child : node->children) {
            if (child->is_folder()) {
                ++_summary.folders;
                pending.push_back(child.get());
            } else {
                ++_summary.files;
                if (child->size)
                    _summary.bytes += *child->size;
                else
                    ++_summary.unknown_sizes;
            }
        }
    }
    endResetModel();
}

QString ArchiveContentsModel::single_top_folder() const
{
    // The size test has to come first, as front() on an empty vector is undefined. "a/x" and "a/y"
    // give "a"; "a/x" and "b" give an empty string, as does a lone top-level file.
    if (_root->children.size() != 1 || !_root->children.front()->is_folder()) return {};
    return _root->children.front()->name;
}

ArchiveContentsModel::Node* ArchiveContentsModel::node_of(const QModelIndex& index) const
{
    // An invalid index stands for the root, as Qt's models expect, so callers need no special case
    // for the top level.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : _root.get();
}

QModelIndex ArchiveContentsModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* above = node_of(parent);
    if (row < 0 || column < 0 || column >= COLUMN_COUNT || row >= static_cast<int>(above->children.size()))
        return {};
    return createIndex(row, column, above->children[static_cast<std::size_t>(row)].get());
}

QModelIndex ArchiveContentsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return {};
    const Node* above = node_of(child)->parent;
    // Top-level rows report an invalid parent because the root has no index of its own. Other
    // parents are given in column 0, the only column for which rowCount() reports children.
    if (!above || above == _root.get()) return {};
    return createIndex(above->row, 0, const_cast<Node*>(above));
}

int ArchiveContentsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(node_of(parent)->children.size());
}

int ArchiveContentsModel::columnCount(const QModelIndex&) const { return COLUMN_COUNT; }

QVariant ArchiveContentsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const Node& node = *node_of(index);
    // A TAR's UTC time in the user's own; a ZIP's zoneless one as it is.
    const QDateTime shown_time = node.modified.toLocalTime();
    // Answered for every column, so the full name can be read from whichever cell of a row is at
    // hand.
    if (role == MEMBER_NAME_ROLE) return node.full_name;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NAME: return (node.is_folder() ? QStringLiteral("📁  ") : QStringLiteral("📄  ")) + node.name;
        case SIZE:
            return node.is_folder() || !node.size ? QStringLiteral("--")
                                                  : human_size_text(static_cast<qint64>(*node.size));
        case MODIFIED:
            return shown_time.isValid() ? shown_time.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                        : QStringLiteral("--");
        case KIND: return kind_text(node.kind, node.encrypted);
        default: return {};
        }
    }
    // Keys to compare instead of the shown text. The digit puts folders before files in ascending
    // order: folder "Zoo" becomes "0zoo" and file "a" becomes "1a". Sizes and times are compared
    // as numbers, and -1 places an unknown value below a real size of 0.
    if (role == SORT_ROLE) {
        switch (index.column()) {
        case NAME:
            return (node.is_folder() ? QStringLiteral("0") : QStringLiteral("1")) + node.name.toLower();
        case SIZE: return node.is_folder() || !node.size ? qint64(-1) : static_cast<qint64>(*node.size);
        case MODIFIED: return node.modified.isValid() ? node.modified.toMSecsSinceEpoch() : qint64(-1);
        case KIND: return kind_text(node.kind, node.encrypted);
        default: return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == NAME) return node.full_name;
    if (role == Qt::TextAlignmentRole && index.column() == SIZE)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ArchiveContentsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Folders can be dragged as well as files, since the flags do not depend on the node's kind.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QVariant ArchiveContentsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case NAME: return QStringLiteral("이름");
    case SIZE: return QStringLiteral("크기");
    case MODIFIED: return QStringLiteral("수정한 날짜");
    case KIND: return QStringLiteral("종류");
    default: return {};
    }
}
