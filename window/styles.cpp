#include "styles.h"

// The first block styles the window's own widgets by object name. The second
// block repeats dark-on-white for Qt's standard widgets, so that dialogs and
// views stay legible when the system runs a dark appearance.
const char APP_STYLE[] = R"(* {
    font-family: "Pretendard", "Apple SD Gothic Neo", "Noto Sans KR", sans-serif;
}
QMainWindow, QWidget#central {
    background: #f7f9f8;
    color: #18211d;
}
QFrame#sidebar {
    background: #f3f8f6;
    border-right: 1px solid #dce5e1;
}
QLabel#brandMark {
    background: transparent;
}
QLabel#brandTitle {
    font-size: 17px;
    font-weight: 800;
    color: #111a16;
}
QLabel#brandDesc {
    font-size: 11px;
    color: #76817c;
}
QLabel#sectionTitle {
    font-size: 12px;
    color: #68736e;
    margin: 4px 0 2px 2px;
}
QPushButton#navPrimary, QPushButton#navButton, QPushButton#quickButton {
    min-height: 42px;
    text-align: left;
    padding: 0 16px;
    border-radius: 8px;
    font-size: 13px;
    font-weight: 700;
}
QPushButton#navPrimary {
    color: white;
    border: none;
    background: #228d67;
}
QPushButton#navPrimary:hover {
    background: #187957;
}
QPushButton#navButton, QPushButton#quickButton {
    color: #27312c;
    background: rgba(255,255,255,0.75);
    border: 1px solid #d8e1dd;
}
QPushButton#navButton:hover, QPushButton#quickButton:hover {
    background: white;
    border-color: #b9ccc4;
}
QLabel#mascot {
    background: transparent;
}
QLabel#sidebarFooter {
    color: #69746f;
    font-size: 11px;
}
QLabel#readyText {
    color: #218963;
    font-size: 11px;
    font-weight: 700;
}
QWidget#contentWrapper {
    background: #ffffff;
}
QFrame#dropArea {
    background: #f8fcfa;
    border: 2px dashed #b8d7cb;
    border-radius: 14px;
    min-height: 160px;
}
QFrame#dropArea:hover {
    background: #f2faf7;
    border-color: #67ad91;
}
QLabel#dropIcon {
    background: #2a936e;
    color: white;
    border-radius: 25px;
    min-width: 50px;
    max-width: 50px;
    min-height: 50px;
    max-height: 50px;
    font-size: 28px;
    font-weight: 700;
}
QLabel#dropTitle {
    background: transparent;
    font-size: 18px;
    font-weight: 800;
    color: #1a211e;
}
QLabel#dropSubtitle {
    background: transparent;
    font-size: 12px;
    color: #78837e;
}
QLabel#listTitle, QLabel#archiveTitle {
    font-size: 14px;
    font-weight: 800;
    color: #26302b;
}
QTableView#pathTable {
    background: #ffffff;
    border: 1px solid #dbe3df;
    border-radius: 10px;
    gridline-color: #edf1ef;
    selection-background-color: #e6f3ed;
    selection-color: #17372a;
}
QTableView#pathTable::item {
    padding: 9px;
    border-bottom: 1px solid #edf1ef;
}
QTableView#pathTable QHeaderView::section {
    background: #fafbfb;
    color: #7b8580;
    font-size: 11px;
    font-weight: 700;
    border: none;
    border-bottom: 1px solid #dbe3df;
    padding: 9px;
}
QPushButton#rowRemove {
    border: 1px solid #d8e0dc;
    border-radius: 9px;
    background: white;
    color: #7b8681;
    font-size: 16px;
    min-width: 22px;
    max-width: 22px;
    min-height: 22px;
    max-height: 22px;
}
QPushButton#rowRemove:hover {
    color: #d85050;
    border-color: #efb5b5;
    background: #fff8f8;
}
QPushButton#cancelButton, ArchiveView QPushButton {
    background: white;
    border: 1px solid #d7dfdb;
    border-radius: 8px;
    padding: 8px 14px;
    color: #39433e;
    font-weight: 700;
}
QPushButton#cancelButton:hover, ArchiveView QPushButton:hover {
    background: #f2f6f4;
}
QPushButton:disabled {
    color: #adb5b1;
    background: #eef1ef;
}
QPushButton#navPrimary:disabled {
    color: #eaf4f0;
    background: #a7cfc0;
}
QPushButton#navButton:disabled, QPushButton#quickButton:disabled, QPushButton#cancelButton:disabled,
ArchiveView QPushButton:disabled {
    color: #adb5b1;
    background: #eef1ef;
    border-color: #e3e8e5;
}
QLabel#statusLabel {
    color: #48534d;
    font-size: 12px;
    font-weight: 700;
    min-width: 125px;
}
QProgressBar {
    background: #e9edeb;
    border: none;
    border-radius: 6px;
    min-height: 12px;
    max-height: 12px;
}
QProgressBar::chunk {
    background: #35a77d;
    border-radius: 6px;
}
QLabel#percentLabel {
    color: #15815d;
    font-size: 15px;
    font-weight: 900;
    min-width: 45px;
}
QMessageBox {
    background: white;
}

/* Qt's standard widgets, wherever they appear: dark text on white in a dark system theme too */
QDialog, QMessageBox, QFileDialog {
    background-color: #ffffff;
    color: #1f2933;
}
QDialog QLabel, QMessageBox QLabel, QFileDialog QLabel {
    color: #1f2933;
}
QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox {
    background-color: #ffffff;
    color: #1f2933;
    selection-background-color: #00a47a;
    selection-color: #ffffff;
}
QTableWidget, QTableView, QTreeWidget, QTreeView, QListWidget, QListView {
    background-color: #ffffff;
    color: #1f2933;
    alternate-background-color: #f7faf9;
    selection-background-color: #d9f4ec;
    selection-color: #15352d;
}
QTableWidget::item, QTableView::item, QTreeWidget::item, QTreeView::item, QListWidget::item, QListView::item {
    color: #1f2933;
}
QHeaderView::section {
    background-color: #f7faf9;
    color: #5e706b;
}
QMenu {
    background-color: #ffffff;
    color: #1f2933;
}
QMenu::item:selected {
    background-color: #d9f4ec;
    color: #15352d;
}
/* End of the standard-widget rules */
)";
