// Asks for the password of an encrypted archive: before its folder is
// chosen, and again while it unpacks when a member needs another one.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    // The member is named when the question is for one member (members of
    // one archive may have different passwords); `previous_failed` says the
    // last answer did not open it.
    PasswordDialog(const QString& archive_name, const QString& member_name, bool previous_failed,
                   QWidget* parent = nullptr);

    // The typed password; the field is emptied, so that the text stays
    // nowhere in the dialog once it is taken.
    QString take_password();

    // Shows the dialog; nothing when the user cancels.
    static std::optional<QString> ask(QWidget* parent, const QString& archive_name,
                                      const QString& member_name, bool previous_failed);

private:
    QLineEdit* _field = nullptr;
};
