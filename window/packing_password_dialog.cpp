/*
 * Builds a modal dialog that asks for a new ZIP password twice and for the encryption method. ask
 * runs it on the stack, and OK leads to the overridden accept, which closes the dialog only when
 * the two entries match and are not empty. After that take turns the fields and the radio buttons
 * into a PackingPassword. A rejected attempt keeps the dialog open with a message and empty
 * fields, while the chosen method stays as it was.
 */
#include "packing_password_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Created without a parent; the form layout the caller adds it to hands it to the dialog, which
// then owns and deletes it. The object name lets code and style sheets find the field.
QLineEdit* password_field(const QString& object_name, const QString& accessible_name)
{
    auto* field = new QLineEdit;
    field->setObjectName(object_name);
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(accessible_name);
    return field;
}

// Also without a parent until a layout takes it. Word wrap lets the long sentences fit the
// dialog's width instead of stretching it.
QLabel* wrapped_label(const QString& text, const QString& object_name)
{
    auto* label = new QLabel(text);
    label->setObjectName(object_name);
    label->setWordWrap(true);
    return label;
}

} // namespace

PackingPasswordDialog::PackingPasswordDialog(const QString& archive_name, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("packingPasswordDialog"));
    setWindowTitle(QStringLiteral("암호 설정"));
    setAccessibleName(QStringLiteral("압축 파일 암호 설정"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(wrapped_label(
        QStringLiteral("\"%1\" 안의 모든 파일을 암호로 보호합니다. 받는 사람에게 암호를 따로 알려 주세요.")
            .arg(archive_name),
        QStringLiteral("packingPasswordText")));
    // ZIP encrypts each member's data; the list of names stays open.
    layout->addWidget(wrapped_label(QStringLiteral("파일과 폴더의 이름은 암호 없이도 보입니다. ZIP 형식은 "
                                                   "내용만 암호화하고 이름은 암호화하지 않습니다."),
                                    QStringLiteral("packingPasswordNames")));

    auto* form = new QFormLayout;
    _first = password_field(QStringLiteral("packingPassword"), QStringLiteral("암호"));
    _second = password_field(QStringLiteral("packingPasswordAgain"), QStringLiteral("암호 확인"));
    form->addRow(QStringLiteral("암호:"), _first);
    form->addRow(QStringLiteral("암호 확인:"), _second);
    layout->addLayout(form);

    layout->addWidget(wrapped_label(QStringLiteral("암호화 방식:"), QStringLiteral("packingMethodTitle")));
    _aes = new QRadioButton(QStringLiteral("AES-256 (권장)"));
    _aes->setObjectName(QStringLiteral("methodAes"));
    _aes->setAccessibleName(QStringLiteral("AES-256 암호화 (권장)"));
    // AES is the starting choice. Both radio buttons end up under the same parent, so Qt makes
    // them exclusive, and checking one unchecks the other.
    _aes->setChecked(true);
    layout->addWidget(_aes);
    _traditional = new QRadioButton(QStringLiteral("ZIP 기본 암호 (Windows 기본 압축 풀기와 호환)"));
    _traditional->setObjectName(QStringLiteral("methodTraditional"));
    _traditional->setAccessibleName(QStringLiteral("ZIP 기본 암호화 (Windows 기본 압축 풀기와 호환)"));
    layout->addWidget(_traditional);
    _weak_warning =
        wrapped_label(QStringLiteral("ZIP 기본 암호는 보안이 약해 쉽게 풀릴 수 있습니다. 받는 사람이 "
                                     "Windows에 들어 있는 압축 풀기 기능만 쓸 때에만 고르세요."),
                      QStringLiteral("weakMethodWarning"));
    _weak_warning->setStyleSheet(QStringLiteral("color: #b9770e;"));
    // Hidden explicitly, since showing the dialog would otherwise show its children too.
    _weak_warning->setVisible(false);
    layout->addWidget(_weak_warning);
    // The toggled signal carries the new state straight into setVisible: choosing the traditional
    // method shows the warning, and going back to AES hides it.
    connect(_traditional, &QRadioButton::toggled, _weak_warning, &QWidget::setVisible);

    _problem = wrapped_label(QString(), QStringLiteral("packingPasswordProblem"));
    _problem->setStyleSheet(QStringLiteral("color: #c0392b; font-weight: 700;"));
    // Stays hidden until accept has a problem to report.
    _problem->setVisible(false);
    layout->addWidget(_problem);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("취소"));
    // Goes to this class's accept, not the base one, so that OK cannot close the dialog before the
    // entries are checked.
    connect(buttons, &QDialogButtonBox::accepted, this, &PackingPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(420);
    _first->setFocus();
}

// Checks the entries and decides whether the dialog may close. It overrides a virtual function, so
// accepting by another route than the button runs the same check.
void PackingPasswordDialog::accept()
{
    QString problem;
    // The empty case comes first: two empty fields are equal and would otherwise pass the
    // comparison. "abc" and "abd" reach the second message.
    if (_first->text().isEmpty()) {
        problem = QStringLiteral("암호를 입력하세요.");
    } else if (_first->text() != _second->text()) {
        problem = QStringLiteral("두 암호가 서로 다릅니다. 다시 입력하세요.");
    }
    if (problem.isEmpty()) {
        // The qualified name calls the base version, which ends exec with Accepted; an unqualified
        // call would recurse without end.
        QDialog::accept();
        return;
    }
    // Both fields again, from the first.
    _problem->setText(problem);
    _problem->setVisible(true);
    _first->clear();
    _second->clear();
    _first->setFocus();
}

zip_service::PackingPassword PackingPasswordDialog::take()
{
    zip_service::PackingPassword chosen;
    // Only the traditional button is asked: as the two exclude each other, anything else means
    // AES-256.
    chosen.method = _traditional->isChecked() ? zip_service::ZipEncryption::traditional
                                              : zip_service::ZipEncryption::aes256;
    // Read before the fields are cleared below. toStdString gives UTF-8, so a Korean password of
    // two syllables becomes six bytes.
    chosen.password = _first->text().toStdString();
    _first->clear();
    _second->clear();
    return chosen;
}

std::optional<zip_service::PackingPassword> PackingPasswordDialog::ask(QWidget* parent,
                                                                       const QString& archive_name)
{
    PackingPasswordDialog dialog(archive_name, parent);
    // Cancel, Escape and closing the window all end here, so an empty optional means the user
    // backed out, never an empty password.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.take();
}
