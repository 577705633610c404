#include "drop_area.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

DropArea::DropArea()
{
    setObjectName(QStringLiteral("dropArea"));
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(6);

    auto* icon = new QLabel(QStringLiteral("⇧"));
    icon->setObjectName(QStringLiteral("dropIcon"));
    icon->setFixedSize(50, 50);
    icon->setAlignment(Qt::AlignCenter);

    auto* title = new QLabel(QStringLiteral("파일 또는 폴더를 여기에 끌어놓으세요"));
    title->setObjectName(QStringLiteral("dropTitle"));
    title->setAlignment(Qt::AlignCenter);

    auto* subtitle = new QLabel(QStringLiteral("여러 파일과 폴더를 한 번에 추가할 수 있습니다."));
    subtitle->setObjectName(QStringLiteral("dropSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);

    // The two stretches keep the group in the vertical middle.
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addStretch();
}

void DropArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Anything with URLs may come in; what is not a local file is dropped
    // silently on release. Without URLs the event stays unaccepted: refused.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void DropArea::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths.append(url.toLocalFile());
        }
    }
    if (!paths.isEmpty()) {
        emit paths_dropped(paths);
    }
    event->acceptProposedAction();
}
