#include "palette.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

void apply_light_palette(QApplication& app)
{
    // Only these roles are pinned; the rest keep what the platform and the
    // style give them. setColor without a group sets all groups at once.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::AlternateBase, QColor(0xF7, 0xFA, 0xF9));
    palette.setColor(QPalette::Text, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::Button, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::ToolTipText, QColor(0x1F, 0x29, 0x33));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0xA4, 0x7A));
    palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
    palette.setColor(QPalette::PlaceholderText, QColor(0x7A, 0x8B, 0x87));
    palette.setColor(QPalette::Link, QColor(0x00, 0x7A, 0x5C));
    app.setPalette(palette);
}
