#pragma once

#include "gui/common/overlay_layer.h"
#include "support/ticket_types.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quiverly
{

class BackendApiClient;
class Spinner;

// Creates a support ticket: category, subject (with a length counter) and message, checked on
// submit. A failed request shows an error box and keeps the fields. A click outside or Escape asks
// before throwing typed text away, and does nothing while the ticket is being sent; the outcome is
// told with a notice, in the window, even when the dialog was closed meanwhile. When the user ticks it (it is
// off by default), the computer's diagnosis is added under the message. Object names:
// createTicketDialog, createTicketCategory, createTicketSubject, createTicketSubjectCounter,
// createTicketSubjectError, createTicketMessage, createTicketMessageError,
// createTicketAttachDiagnosis, createTicketErrorBox, createTicketCancelButton,
// createTicketSubmitButton.
class CreateTicketDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CreateTicketDialog)

public:
    static constexpr int kWidth = 500;
    static constexpr int kSubjectMinLength = 5;
    static constexpr int kSubjectMaxLength = 100;
    static constexpr int kMessageMinLength = 20;
    static constexpr int kMessageMaxLength = 5000;
    static constexpr int kMessageLines = 5;

    // Gives the diagnosis text to attach (Diagnostics::report by default).
    using DiagnosisSource = std::function<QCoro::Task<QString>()>;

    CreateTicketDialog(
        QWidget* context, std::shared_ptr<BackendApiClient> client, DiagnosisSource diagnosis = DiagnosisSource());

    // Opens the dialog over `context`'s window: true once a ticket was created, false when
    // cancelled, nothing when dismissed otherwise.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, std::shared_ptr<BackendApiClient> client);

    // The message sent with the diagnosis attached under it.
    static QString withDiagnosis(const QString& message, const QString& diagnosis);

    // The error text for a subject or a message, empty when it is acceptable.
    static QString validateSubject(const QString& subject);
    static QString validateMessage(const QString& message);

    bool isSubmitting() const { return m_submitting; }
    // Checks the form and, when it is valid, creates the ticket.
    void submit();

Q_SIGNALS:
    void submitFinished(bool created);

protected:
    void changeEvent(QEvent* event) override;
    bool canDismiss() const override { return !m_submitting; }
    bool hasUnsavedInput() const override;

private:
    QCoro::Task<> create(TicketCategory category, QString subject, QString message, bool attachDiagnosis);
    void updateSubmitting();
    void updateCounter();
    void retranslate();

    std::shared_ptr<BackendApiClient> m_client;
    DiagnosisSource m_diagnosis;
    bool m_submitting = false;
    bool m_failed = false;
    QLabel* m_title;
    QLabel* m_categoryLabel;
    QComboBox* m_category;
    QLabel* m_subjectLabel;
    QLineEdit* m_subject;
    QLabel* m_counter;
    QLabel* m_subjectError;
    QLabel* m_messageLabel;
    QPlainTextEdit* m_message;
    QLabel* m_messageError;
    QCheckBox* m_attachDiagnosis;
    QLabel* m_attachDiagnosisDescription;
    QFrame* m_errorBox;
    QLabel* m_errorText;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    Spinner* m_spinner;
};

} // namespace quiverly
