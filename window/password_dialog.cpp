/*
 * Shows a modal dialog with a single password field and hands the typed text to the caller. The
 * constructor words the question by whether a member is named and puts an error line on top after
 * a failed attempt. ask runs one round and returns the text through take_password, or nothing on
 * cancel. The dialog does not test the password, so repeating the question is up to the caller,
 * with previous_failed set.
 */
#include "password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordDialog::PasswordDialog(const QString& archive_name, const QString& member_name, bool previous_failed,
                               QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(QStringLiteral("암호 입력"));
    setAccessibleName(QStringLiteral("압축 파일 암호 입력"));
    auto* layout = new QVBoxLayout(this);

    // The error label exists only in a repeated question; a first one has no hidden placeholder
    // for it.
    if (previous_failed) {
        auto* failed = new QLabel(QStringLiteral("암호가 올바르지 않습니다."));
        failed->setObjectName(QStringLiteral("passwordFailed"));
        failed->setStyleSheet(QStringLiteral("color: #c0392b; font-weight: 700;"));
        layout->addWidget(failed);
    }
    // Without a member name the question is about the whole archive. Passing both names in one arg
    // call replaces them in a single pass, so a "%2" inside an archive's name is not taken for the
    // second placeholder.
    const QString question =
        member_name.isEmpty()
            ? QStringLiteral("\"%1\" 압축 파일은 암호로 보호되어 있습니다.\n암호를 입력하세요.")
                  .arg(archive_name)
            : QStringLiteral("\"%1\" 압축 파일의 \"%2\" 항목을 풀 암호를 입력하세요.")
                  .arg(archive_name, member_name);
    auto* text = new QLabel(question);
    text->setObjectName(QStringLiteral("passwordQuestion"));
    text->setWordWrap(true);
    layout->addWidget(text);

    _field = new QLineEdit;
    _field->setObjectName(QStringLiteral("passwordField"));
    _field->setEchoMode(QLineEdit::Password);
    _field->setAccessibleName(QStringLiteral("암호"));
    // Gives a screen reader the full question when the focus lands in the field, as its name says
    // only that it is a password.
    _field->setAccessibleDescription(question);
    layout->addWidget(_field);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("취소"));
    // Connected to the plain accept: an empty entry is let through and reaches the caller as an
    // empty string, distinct from the empty optional of a cancel.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setMinimumWidth(380);
    _field->setFocus();
}

QString PasswordDialog::take_password()
{
    // Copied before the clear; the copy keeps its text when the field lets go of its own.
    QString password = _field->text();
    _field->clear();
    return password;
}

std::optional<QString> PasswordDialog::ask(QWidget* parent, const QString& archive_name,
                                           const QString& member_name, bool previous_failed)
{
    PasswordDialog dialog(archive_name, member_name, previous_failed, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.take_password();
}
