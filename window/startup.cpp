#include "startup.h"

#include "palette.h"
#include "qt_translation.h"
#include "resources.h"
#include "styles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QString>

void set_up_application(QApplication& app)
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The palette goes in before anything else is set, so that a dark system
    // appearance never reaches a widget.
    apply_light_palette(app);
    QCoreApplication::setApplicationName(QStringLiteral("TavimorZIP"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tavimor"));
    // Qt's own texts (standard buttons, file dialogs) in Korean like the rest.
    install_qt_translation(app);
    if (entry_exists(APP_ICON)) {
        QApplication::setWindowIcon(QIcon(APP_ICON));
    }
    app.setStyleSheet(QString::fromUtf8(APP_STYLE));
}
