#pragma once

#include "gui/common/overlay_layer.h"
#include "support/ticket_types.h"

#include <QCoroTask>

#include <memory>
#include <optional>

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
// submit. A failed request shows an error box and keeps the fields. Object names:
// createTicketDialog, createTicketCategory, createTicketSubject, createTicketSubjectCounter,
// createTicketSubjectError, createTicketMessage, createTicketMessageError, createTicketErrorBox,
// createTicketCancelButton, createTicketSubmitButton.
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

    CreateTicketDialog(QWidget* context, std::shared_ptr<BackendApiClient> client);

    // Opens the dialog over `context`'s window: true once a ticket was created, false when
    // cancelled, nothing when dismissed otherwise.
    static QCoro::Task<std::optional<bool>> show(QWidget* context, std::shared_ptr<BackendApiClient> client);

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

private:
    QCoro::Task<> create(TicketCategory category, QString subject, QString message);
    void updateSubmitting();
    void updateCounter();
    void retranslate();

    std::shared_ptr<BackendApiClient> m_client;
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
    QFrame* m_errorBox;
    QLabel* m_errorText;
    QPushButton* m_cancel;
    QPushButton* m_submit;
    Spinner* m_spinner;
};

} // namespace quiverly
