#pragma once

#include "gui/common/overlay_layer.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quiverly
{

class BackendApiClient;
class Spinner;

// Asks for a star rating (1 to 5) and an optional comment and sends them to the back office. A
// failure keeps the rating and the comment and says so under the field. A click outside or Escape
// asks before throwing a typed comment away, and does nothing while the feedback is being sent;
// the outcome is told with a notice, in the window, even when the dialog was closed meanwhile. Object names:
// feedbackDialog, feedbackStar1 ... feedbackStar5, feedbackComment, feedbackError,
// feedbackCancelButton, feedbackSendButton.
class FeedbackDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackDialog)

public:
    static constexpr int kWidth = 400;
    static constexpr int kStarCount = 5;
    static constexpr int kCommentMaxLength = 2000;
    static constexpr int kCommentLines = 4;

    FeedbackDialog(QWidget* context, std::shared_ptr<BackendApiClient> client);

    // Opens the dialog over `context`'s window and completes when it closes.
    static QCoro::Task<> show(QWidget* context, std::shared_ptr<BackendApiClient> client);

    int rating() const { return m_rating; }
    void setRating(int rating);
    bool isSubmitting() const { return m_submitting; }
    const std::optional<QString>& error() const { return m_error; }
    void submit();

Q_SIGNALS:
    void submitFinished(bool sent);

protected:
    void changeEvent(QEvent* event) override;
    bool canDismiss() const override { return !m_submitting; }
    bool hasUnsavedInput() const override;

private:
    QCoro::Task<> send(int rating, QString comment);
    void refresh();
    void retranslate();

    std::shared_ptr<BackendApiClient> m_client;
    int m_rating = 0;
    bool m_submitting = false;
    std::optional<QString> m_error;
    // The text-table key of the error, so that it follows the language.
    QString m_errorKey;
    QLabel* m_title;
    QLabel* m_question;
    QList<QPushButton*> m_stars;
    QLabel* m_commentLabel;
    QPlainTextEdit* m_comment;
    QLabel* m_errorLabel;
    QPushButton* m_cancel;
    QPushButton* m_send;
    Spinner* m_spinner;
};

} // namespace quiverly
