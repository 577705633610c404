/*
 * Checks the look that the one shared QApplication carries, once through its global state and once
 * through drawn widgets. The first two tests only read what the test environment has installed:
 * style, names, icon, sheet text and palette. The last one builds a MainWindow, switches buttons
 * between enabled and disabled, and compares a sampled background pixel and the text colour of
 * both states. No test installs a theme itself, so all of them need the environment's set-up to
 * have run first.
 */
#include "main_window.h"
#include "styles.h"

#include "window_test_support.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include <utility>

#include <gtest/gtest.h>

namespace {

TEST(Theme, ApplicationCarriesStyleNamesAndSheet)
{
    // With a style sheet installed the application style wraps the one set
    // by name, which it keeps as its child.
    const QStyle* style = QApplication::style();
    if (const auto* base = style->findChild<QStyle*>()) {
        style = base;
    }
    EXPECT_EQ(style->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("TavimorZIP"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Tavimor"));
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    const QString sheet = qApp->styleSheet();
    EXPECT_EQ(sheet, QString::fromUtf8(APP_STYLE));
    // Comparing with APP_STYLE only shows that the sheet was installed, as both sides change
    // together when the sheet is edited. The count of opening braces and the fragments below pin
    // the text itself, so adding or dropping a block means changing the 45.
    EXPECT_EQ(sheet.count(QLatin1Char('{')), 45);
    const char* rules[] = {
        "* {\n    font-family: \"Pretendard\", \"Apple SD Gothic Neo\", \"Noto Sans KR\", sans-serif;\n}\n",
        "QPushButton#navButton, QPushButton#quickButton {\n    color: #27312c;\n"
        "    background: rgba(255,255,255,0.75);\n    border: 1px solid #d8e1dd;\n}\n",
        "QFrame#dropArea {\n    background: #f8fcfa;\n    border: 2px dashed #b8d7cb;\n"
        "    border-radius: 14px;\n    min-height: 160px;\n}\n",
        "QTableView#pathTable QHeaderView::section {\n    background: #fafbfb;\n    color: #7b8580;\n"
        "    font-size: 11px;\n    font-weight: 700;\n    border: none;\n    border-bottom: 1px solid "
        "#dbe3df;\n"
        "    padding: 9px;\n}\n",
        "QPushButton:disabled {\n    color: #adb5b1;\n    background: #eef1ef;\n}\n",
        // The first block ends, an empty line and a comment open the second.
        "QMessageBox {\n    background: white;\n}\n\n/* ",
        "QMenu::item:selected {\n    background-color: #d9f4ec;\n    color: #15352d;\n}\n/* ",
    };
    // Fragments are matched as exact substrings, line breaks and indentation included, so
    // reformatting the sheet fails here even when the look stays the same.
    for (const char* rule : rules) {
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(rule))) << rule;
    }
}

TEST(Theme, LightPaletteInEveryColourGroup)
{
    const struct {
        QPalette::ColorRole role;
        const char* colour;
    } roles[] = {
        {QPalette::Window, "#FFFFFF"},
        {QPalette::WindowText, "#1F2933"},
        {QPalette::Base, "#FFFFFF"},
        {QPalette::AlternateBase, "#F7FAF9"},
        {QPalette::Text, "#1F2933"},
        {QPalette::Button, "#FFFFFF"},
        {QPalette::ButtonText, "#1F2933"},
        {QPalette::ToolTipBase, "#FFFFFF"},
        {QPalette::ToolTipText, "#1F2933"},
        {QPalette::Highlight, "#00A47A"},
        {QPalette::HighlightedText, "#FFFFFF"},
        {QPalette::PlaceholderText, "#7A8B87"},
        {QPalette::Link, "#007A5C"},
    };
    const QPalette palette = QApplication::palette();
    // Disabled is expected to hold the same colours as Active. The grey of a disabled button
    // therefore comes from the sheet's QPushButton:disabled rule and not from this palette.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& r : roles) {
            SCOPED_TRACE(testing::Message() << "group " << group << " role " << r.role);
            EXPECT_EQ(palette.color(group, r.role), QColor(QString::fromLatin1(r.colour)));
        }
    }
}

// While a Task runs the sidebar's buttons are disabled: they must look it, so
// the user sees what is available. The pixel is taken beside the
// left-aligned or centred text, inside the border.
TEST(Theme, DisabledButtonsLookDisabled)
{
    MainWindow window;
    window.show();
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    // Forces the state on the widget, so no Task has to run, then draws it and samples one pixel
    // 12 from the right edge at half height: for a button of 200 by 40 that is (188, 20). The text
    // colour is read without naming a group, so it is the one for the state just set.
    auto look = [](QPushButton* button, bool enabled) {
        button->setEnabled(enabled);
        // Lets pending events from the state change be handled before the button is drawn.
        QApplication::processEvents();
        const QImage image = button->grab().toImage();
        return std::pair{image.pixelColor(button->width() - 12, button->height() / 2),
                         button->palette().color(QPalette::ButtonText)};
    };
    const struct {
        const char* name;
        QPushButton* button;
        // An invalid QColor means that no exact enabled background is pinned for the row; only the
        // difference between the two states is then checked.
        QColor enabled_background;
    } buttons[] = {
        {"compress", test_support::compress_nav(window), QColor(0x22, 0x8d, 0x67)},
        {"extract", test_support::extract_nav(window), QColor()},
        {"add files", test_support::add_files_button(window), QColor()},
        {"cancel", cancel, QColor(Qt::white)},
    };
    for (const auto& row : buttons) {
        SCOPED_TRACE(row.name);
        const auto [enabled_background, enabled_text] = look(row.button, true);
        const auto [disabled_background, disabled_text] = look(row.button, false);
        if (row.enabled_background.isValid()) EXPECT_EQ(enabled_background, row.enabled_background);
        EXPECT_NE(disabled_background, enabled_background);
        EXPECT_NE(disabled_text, enabled_text);
    }
    // A disabled button without a rule of its own takes the grey too.
    QPushButton plain(QStringLiteral("확인"));
    plain.setEnabled(false);
    // Showing the widget makes Qt polish it, which is when the style sheet's colours reach its
    // palette; reading the palette earlier could give the plain application colours.
    plain.show();
    QApplication::processEvents();
    EXPECT_EQ(plain.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(0xad, 0xb5, 0xb1));
    EXPECT_EQ(plain.palette().color(QPalette::Disabled, QPalette::Button), QColor(0xee, 0xf1, 0xef));
}

} // namespace
