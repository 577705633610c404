/*
 * Builds a MainWindow and compares what its constructor set up with fixed expectations: object
 * names, texts, sizes, margins, table columns and the order of the status row. Each test makes its
 * own window, so no test leans on the state another left. Widgets are mostly reached by object
 * name, directly or through the test_support getters, so renaming one fails a test even where the
 * window looks the same. Most checks read properties before the window is shown; the resizing loop
 * and the closing test show it, because they need real layout and window events.
 */
#include "drop_area.h"
#include "main_window.h"
#include "window_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The texts of the labels and buttons with this object name, in build order.
QStringList texts_named(const QWidget& root, const char* object_name)
{
    QStringList texts;
    // The search covers the whole tree below root, so a name used twice gives two entries, as with
    // "sectionTitle". A name nobody has gives an empty list.
    for (QWidget* widget : root.findChildren<QWidget*>(QString::fromUtf8(object_name))) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts.append(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.append(button->text());
        } else {
            // Any other widget is stood for by its class name, so a plain frame reads "<QFrame>"
            // and the expected table checks its type as well.
            texts.append(QStringLiteral("<%1>").arg(QString::fromUtf8(widget->metaObject()->className())));
        }
    }
    return texts;
}

TEST(MainWindowLayout, ObjectNamesAndTexts)
{
    MainWindow window;
    // For a label that shows a picture the expected text is one empty string. That still differs
    // from an empty list, which would mean the label is not there.
    const struct {
        const char* object_name;
        QStringList texts;
    } expected[] = {
        {"central", {QStringLiteral("<QWidget>")}},
        {"sidebar", {QStringLiteral("<QFrame>")}},
        {"brandMark", {QString()}},
        {"brandTitle", {QStringLiteral("Tavimor<span style='color:#218963'>ZIP</span>")}},
        {"brandDesc", {QStringLiteral("파일과 폴더를 간편하게 압축하고 해제합니다.")}},
        {"sectionTitle", {QStringLiteral("작업"), QStringLiteral("빠른 작업")}},
        {"navPrimary", {QStringLiteral("\u25A3   압축하기")}},
        {"navButton", {QStringLiteral("\u21E7   압축 해제")}},
        {"quickButton",
         {QStringLiteral("\uFF0B   파일 추가"), QStringLiteral("\u25A1   폴더 추가"),
          QStringLiteral("\u232B   선택 삭제"), QStringLiteral("\u25B1   전체 비우기")}},
        {"mascot", {QString()}},
        {"sidebarFooter", {QStringLiteral("v1.1.0")}},
        {"readyText", {QStringLiteral("\u25CF  준비됨")}},
        {"contentWrapper", {QStringLiteral("<QWidget>")}},
        {"dropArea", {QStringLiteral("<DropArea>")}},
        {"dropIcon", {QStringLiteral("\u21E7")}},
        {"dropTitle", {QStringLiteral("파일 또는 폴더를 여기에 끌어놓으세요")}},
        {"dropSubtitle", {QStringLiteral("여러 파일과 폴더를 한 번에 추가할 수 있습니다.")}},
        {"listTitle", {QStringLiteral("추가된 항목 (0)")}},
        {"pathTable", {QStringLiteral("<ItemListView>")}},
        {"statusLabel", {QStringLiteral("준비됨")}},
        {"percentLabel", {QStringLiteral("0%")}},
        {"cancelButton", {QStringLiteral("취소하기")}},
    };
    // Comparing whole lists catches a missing widget, an extra one with the same name, and a
    // changed order.
    for (const auto& e : expected) {
        SCOPED_TRACE(e.object_name);
        EXPECT_EQ(texts_named(window, e.object_name), e.texts);
    }

    EXPECT_EQ(window.windowTitle(), QStringLiteral("TavimorZIP"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("brandTitle"))->textFormat(), Qt::RichText);
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("brandDesc"))->wordWrap());
    EXPECT_EQ(window.centralWidget()->objectName(), QStringLiteral("central"));
    // menuWidget() and findChild() only look. menuBar() and statusBar() would create the bar they
    // are asked for.
    EXPECT_EQ(window.menuWidget(), nullptr);
    EXPECT_EQ(window.findChild<QStatusBar*>(), nullptr);
}

TEST(MainWindowLayout, SizesMarginsAndSpacings)
{
    MainWindow window;
    EXPECT_EQ(window.size(), QSize(1080, 720));
    EXPECT_EQ(window.minimumSize(), QSize(900, 620));

    // Packs left, top, right, bottom and spacing into one list, so {28, 28, 28, 18, 14} means a
    // bottom margin of 18 and 14 between the rows.
    auto margins_and_spacing = [](QWidget* widget) {
        const QMargins m = widget->layout()->contentsMargins();
        return QList<int>({m.left(), m.top(), m.right(), m.bottom(), widget->layout()->spacing()});
    };
    EXPECT_EQ(margins_and_spacing(window.centralWidget()), QList<int>({0, 0, 0, 0, 0}));
    auto* sidebar = window.findChild<QFrame*>(QStringLiteral("sidebar"));
    auto* content = window.findChild<QWidget*>(QStringLiteral("contentWrapper"));
    EXPECT_EQ(margins_and_spacing(sidebar), QList<int>({24, 24, 24, 18, 10}));
    EXPECT_EQ(margins_and_spacing(content), QList<int>({28, 28, 28, 18, 14}));
    EXPECT_EQ(margins_and_spacing(test_support::drop_area(window)), QList<int>({24, 22, 24, 22, 6}));

    auto* central = qobject_cast<QBoxLayout*>(window.centralWidget()->layout());
    // With stretch 0 against 1, extra width goes to the second item; the resizing loop below shows
    // the effect.
    EXPECT_EQ(central->stretch(0), 0);
    EXPECT_EQ(central->stretch(1), 1);

    // The label is 52 wide and its picture 48, which leaves 2 pixels free on each side.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("brandMark"))->size(), QSize(52, 52));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("dropIcon"))->size(), QSize(50, 50));
    // The repository's pictures are found from the build tree.
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("brandMark"))->pixmap().size(), QSize(48, 48));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("mascot"))->pixmap().size(), QSize(150, 150));
    EXPECT_FALSE(window.windowIcon().isNull());

    // The sidebar keeps its width at every window width; the content takes the rest.
    window.show();
    // The last size lies below the minimum of 900 by 620, so Qt holds the window at 900 or more.
    // The widths are therefore checked against window.width(), not against the size asked for.
    for (const QSize size : {QSize(900, 620), QSize(1600, 1000), QSize(400, 300)}) {
        window.resize(size);
        // Lets the layout handle the resize before the widths are read.
        QApplication::processEvents();
        SCOPED_TRACE(size.width());
        EXPECT_GE(window.width(), 900);
        EXPECT_EQ(sidebar->width(), 300);
        // At a width of 900 the content must be 600, at 1600 it must be 1300.
        EXPECT_EQ(content->width(), window.width() - 300);
    }
}

TEST(MainWindowLayout, TableAndStatusRow)
{
    MainWindow window;
    QTableView* table = test_support::path_table(window);
    EXPECT_EQ(table->model()->rowCount(), 0);
    // Stops the test here on another count, since the loop below reads exactly five expected
    // columns.
    ASSERT_EQ(table->model()->columnCount(), 5);
    const struct {
        const char* header;
        QHeaderView::ResizeMode mode;
    } columns[] = {
        {"이름", QHeaderView::ResizeToContents},
        {"경로", QHeaderView::Stretch},
        {"크기", QHeaderView::ResizeToContents},
        {"종류", QHeaderView::ResizeToContents},
        {"", QHeaderView::Fixed},
    };
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(),
                  QString::fromUtf8(columns[column].header));
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(column), columns[column].mode);
    }
    // A Fixed section keeps the width the code gives it, so the column without a header text needs
    // this number checked on its own.
    EXPECT_EQ(table->columnWidth(4), 48);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 50);

    EXPECT_EQ(test_support::progress_bar(window)->minimum(), 0);
    EXPECT_EQ(test_support::progress_bar(window)->maximum(), 100);
    EXPECT_EQ(test_support::progress_bar(window)->value(), 0);
    EXPECT_FALSE(test_support::progress_bar(window)->isTextVisible());
    // The bar has no object name, so unlike its neighbours it cannot be looked up by one.
    EXPECT_TRUE(test_support::progress_bar(window)->objectName().isEmpty());
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
    EXPECT_FALSE(cancel->isEnabled());

    // Status row, left to right: the content's last row, below the list
    // and the (hidden) archive view.
    QLayout* content = test_support::status_label(window)->parentWidget()->layout();
    // layout() gives null when the last item is a widget, and the cast passes null on, so the
    // assertion below catches a row that is no longer last.
    auto* row = qobject_cast<QBoxLayout*>(content->itemAt(content->count() - 1)->layout());
    ASSERT_NE(row, nullptr);
    // Makes the four itemAt() calls below valid, as an index past the end returns null.
    ASSERT_EQ(row->count(), 4);
    EXPECT_EQ(row->itemAt(0)->widget(), test_support::status_label(window));
    EXPECT_EQ(row->itemAt(1)->widget(), test_support::progress_bar(window));
    EXPECT_EQ(row->stretch(1), 1);
    EXPECT_EQ(row->itemAt(2)->widget(), test_support::percent_label(window));
    EXPECT_EQ(row->itemAt(3)->widget(), cancel);
}

TEST(MainWindowLayout, ClosingTheWindowEndsTheLoopWithZero)
{
    MainWindow window;
    window.show();
    // The zero timer fires only once exec() runs. Closing the window directly here would come
    // before the loop starts, and nothing would be left to end it.
    QTimer::singleShot(0, &window, &QWidget::close);
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
