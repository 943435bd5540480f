#pragma once

#include "packages/korvi_mobile_design_system/korvi_auth_feature.h"

#include <QList>
#include <QWidget>

class QAction;
class QBoxLayout;
class QFrame;
class QLineEdit;
class QScrollArea;

namespace korvi::design {

class KorviBrandLogo;
class KorviBusyButton;
class KorviLabel;

// The sign-in layout: an introduction (brand, headline, description,
// features) and a form card with the phone and password fields, on the page
// backdrop, scrolling. From 760 px of available width the introduction
// stands beside the form in two equal columns; narrower, a compact
// introduction without the features stands above it.
//
// The fields are checked only when the form is submitted; when both are
// valid and the form is not busy, submitRequested is emitted. The owner runs
// the request and marks the form busy meanwhile.
class KorviAuthScaffold final : public QWidget
{
    Q_OBJECT

public:
    struct Content
    {
        QString smallLabel;
        QString formSubtitle;
        QString headline;
        QString description;
        QString icon;
        QList<KorviAuthFeature> features;
        QString submitLabel;
    };

    static constexpr int wideMinWidth = 760;
    static constexpr int maxContentWidth = 980;

    explicit KorviAuthScaffold(Content content, QWidget *parent = nullptr);

    static QString invalidPhoneText();
    static QString invalidPasswordText();
    static QString busyLabel();

    QLineEdit *phoneField() const { return m_phone; }
    QLineEdit *passwordField() const { return m_password; }
    QAction *passwordVisibility() const { return m_visibility; }
    KorviBusyButton *submitButton() const { return m_submit; }
    // The message under a field; empty while it is valid or unchecked.
    QString phoneError() const;
    QString passwordError() const;

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool isPasswordHidden() const { return m_passwordHidden; }
    bool isCompact() const { return m_compact; }

    // The submit button and enter in the password field: removes the focus,
    // then, unless busy, checks the fields and asks for the submit.
    void submit();

Q_SIGNALS:
    void submitRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildIntroduction();
    QWidget *buildForm();
    int expectedWidth() const;
    void applyWidth(int availableWidth);
    void fitPageHeight();
    void setPasswordHidden(bool hidden);
    bool validate();

    Content m_content;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    QBoxLayout *m_columns = nullptr;
    QWidget *m_formCard = nullptr;
    KorviBrandLogo *m_wideLogo = nullptr;
    KorviBrandLogo *m_compactLogo = nullptr;
    KorviLabel *m_headline = nullptr;
    KorviLabel *m_description = nullptr;
    QWidget *m_features = nullptr;
    QWidget *m_smallLabelPill = nullptr;
    QBoxLayout *m_labelRow = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_visibility = nullptr;
    KorviLabel *m_phoneError = nullptr;
    KorviLabel *m_passwordError = nullptr;
    KorviBusyButton *m_submit = nullptr;
    bool m_busy = false;
    bool m_passwordHidden = true;
    bool m_compact = false;
};

} // namespace korvi::design
