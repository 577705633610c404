// The password and method a ZIP is packed with, when the user asked for one:
// the password twice, AES-256 or the traditional scheme with its warning.
#pragma once

#include "zip_service.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QRadioButton;

class PackingPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PackingPasswordDialog(const QString& archive_name, QWidget* parent = nullptr);

    // Shows the dialog until both fields hold the same, non-empty password or
    // the user cancels; nothing then.
    static std::optional<zip_service::PackingPassword> ask(QWidget* parent, const QString& archive_name);

    void accept() override;

private:
    // The chosen method and password; the fields are emptied.
    zip_service::PackingPassword take();

    QLineEdit* _first = nullptr;
    QLineEdit* _second = nullptr;
    QRadioButton* _aes = nullptr;
    QRadioButton* _traditional = nullptr;
    QLabel* _weak_warning = nullptr;
    QLabel* _problem = nullptr;
};
