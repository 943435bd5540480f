#pragma once

#include "app/ui/korvi_discard_question.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>

#include <memory>

class AccountPasswordField;
class KorviFormField;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace korvi::design {
class KorviBusyButton;
}
namespace korvi::services {
class TeamApi;
}

// Creates a staff account of the pharmacy: the role panel of a pharmacy
// staff member, six fields (name, phone, e-mail, job title, temporary
// password and its confirmation), the notice and "إنشاء الحساب الآمن".
// Accepted once the server created the account; a refusal shows its message
// and keeps everything typed; closing with anything typed asks first. One
// request at a time: while it runs, the button, Enter in the confirmation,
// Escape and the close do nothing. The passwords are wiped when the dialog
// closes.
class TeamCreateMemberDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxContentWidth = 860;
    static constexpr int twoColumnsMinWidth = 680;
    static constexpr int chipSpacing = 6;
    // The dialog's and the role panel's margins on both sides and a scroll bar.
    static constexpr int chipLineMargins = 2 * 24 + 2 * 14 + 16;

    TeamCreateMemberDialog(std::shared_ptr<korvi::services::TeamApi> api, qint64 organizationId,
                           QWidget *parent = nullptr);
    ~TeamCreateMemberDialog() override;

    // The role line, the count line and the chips' labels, as shown.
    static QString roleLine();
    static QStringList bundleKeys();

    KorviFormField *nameField() const { return m_name; }
    KorviFormField *phoneField() const { return m_phone; }
    KorviFormField *emailField() const { return m_email; }
    KorviFormField *jobTitleField() const { return m_jobTitle; }
    AccountPasswordField *passwordField() const { return m_password; }
    AccountPasswordField *confirmationField() const { return m_confirmation; }
    korvi::design::KorviBusyButton *saveButton() const { return m_save; }
    QPushButton *closeButton() const { return m_close; }
    bool isSaving() const { return m_saving; }
    // Any of the six fields holds text.
    bool hasTypedInput() const;
    // The question before closing with typed input is open or its answer
    // is still on its way.
    bool isAskingToDiscard() const { return m_discard->isAsking(); }
    bool inTwoColumns() const { return m_twoColumns; }

    QCoro::Task<> save();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setSaving(bool saving);
    void placeFields();
    void placeChips();
    void wipe();

    std::shared_ptr<korvi::services::TeamApi> m_api;
    qint64 m_organizationId = 0;
    KorviFormField *m_name;
    KorviFormField *m_phone;
    KorviFormField *m_email;
    KorviFormField *m_jobTitle;
    AccountPasswordField *m_password;
    AccountPasswordField *m_confirmation;
    QGridLayout *m_grid = nullptr;
    QVBoxLayout *m_chipRows = nullptr;
    QList<QWidget *> m_chips;
    QList<int> m_chipLines;
    korvi::design::KorviBusyButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    bool m_saving = false;
    // The question before closing with typed input is open.
    korvi::ui::KorviDiscardGuard *m_discard = nullptr;
    bool m_twoColumns = false;
};
