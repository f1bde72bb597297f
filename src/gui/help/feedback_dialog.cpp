/*
 * Shows a modal feedback dialog with a row of star buttons, a length-limited comment box and
 * Cancel and Send buttons. Its state is the rating, the submitting flag and an optional error text
 * paired with its translation key. Each change ends in refresh, which redraws the stars and button
 * states and calls retranslate for every text. submit checks that a rating is set and starts send
 * as a detached coroutine. send calls the backend, then closes the dialog with a thank-you notice
 * or shows the failure inline, and falls back to a notice in the window when the dialog is already
 * gone.
 */
#include "gui/help/feedback_dialog.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/detached.h"
#include "base/log.h"
#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/notice.h"
#include "gui/common/spinner.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kSpacing = 12;
constexpr int kTitleIconSize = 28;
constexpr int kStarSize = 36;
constexpr int kSpinnerSize = 16;
// Errors are kept by key as well as by text, so a later language change can translate the shown
// message again.
const QString kSelectRatingKey = QStringLiteral("feedback_select_rating");
const QString kFailedKey = QStringLiteral("feedback_failed");
} // namespace

FeedbackDialog::FeedbackDialog(QWidget* context, std::shared_ptr<BackendApiClient> client)
    : OverlayDialog(context, true)
    , m_client(std::move(client))
    , m_title(new QLabel(this))
    , m_question(new QLabel(this))
    , m_commentLabel(new QLabel(this))
    , m_comment(new QPlainTextEdit(this))
    , m_errorLabel(new QLabel(this))
    , m_cancel(new QPushButton(this))
    , m_send(new QPushButton(this))
    , m_spinner(new Spinner(m_send, kSpinnerSize))
{
    setObjectName(QStringLiteral("feedbackDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedIcon(
        QStringLiteral("feedback"), kTitleIconSize, [](const ThemeData& theme) { return theme.colorScheme.primary; },
        this));
    m_title->setObjectName(QStringLiteral("feedbackTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);

    m_question->setObjectName(QStringLiteral("feedbackQuestion"));
    m_question->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_question->setWordWrap(true);
    layout->addWidget(m_question);
    auto* stars = new QHBoxLayout;
    stars->setSpacing(4);
    stars->addStretch();
    for (int n = 1; n <= kStarCount; ++n) {
        auto* star = new QPushButton(this);
        star->setObjectName(QStringLiteral("feedbackStar%1").arg(n));
        star->setProperty("variant", QStringLiteral("icon"));
        nameAfterToolTip(star);
        star->setIconSize(QSize(kStarSize, kStarSize));
        star->setCursor(Qt::PointingHandCursor);
        star->setToolTip(QString::number(n));
        // Each star sets the rating to its own position, counting from 1: clicking the third star
        // fills stars one to three.
        connect(star, &QPushButton::clicked, this, [this, n] { setRating(n); });
        m_stars.append(star);
        stars->addWidget(star);
    }
    stars->addStretch();
    layout->addLayout(stars);

    m_commentLabel->setObjectName(QStringLiteral("feedbackCommentLabel"));
    m_commentLabel->setProperty("textStyle", QStringLiteral("labelLarge"));
    layout->addWidget(m_commentLabel);
    m_comment->setObjectName(QStringLiteral("feedbackComment"));
    m_comment->setTabChangesFocus(true);
    // The height fits kCommentLines lines of text, the document margin on both sides and the
    // theme's vertical input padding twice. The box does not grow with its content.
    m_comment->setFixedHeight(m_comment->fontMetrics().lineSpacing() * kCommentLines
        + int(m_comment->document()->documentMargin() * 2) + 2 * ThemeMetrics::kInputPaddingV);
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_comment->toPlainText();
        // Typed or pasted text beyond the limit is cut off. setPlainText fires textChanged again,
        // but the shortened text passes this test, so it stops after one step.
        if (text.size() > kCommentMaxLength) {
            m_comment->setPlainText(text.left(kCommentMaxLength));
            m_comment->moveCursor(QTextCursor::End);
        }
    });
    layout->addWidget(m_comment);
    m_errorLabel->setObjectName(QStringLiteral("feedbackError"));
    m_errorLabel->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(OutcomeColors::error.name()));
    m_errorLabel->setWordWrap(true);
    layout->addWidget(m_errorLabel);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    m_cancel->setObjectName(QStringLiteral("feedbackCancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &OverlayDialog::dismiss);
    actions->addWidget(m_cancel);
    m_send->setObjectName(QStringLiteral("feedbackSendButton"));
    m_send->setProperty("variant", QStringLiteral("filled"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &FeedbackDialog::submit);
    actions->addWidget(m_send);
    // The spinner is a child of the send button. It stays hidden until a submission runs, and
    // refresh centres it on the button.
    m_spinner->hide();
    layout->addLayout(actions);
    refresh();
}

// The result of exec() is not used. Whether sending worked is reported by the dialog itself
// through its error text or a notice.
QCoro::Task<> FeedbackDialog::show(QWidget* context, std::shared_ptr<BackendApiClient> client)
{
    auto* dialog = new FeedbackDialog(context, std::move(client));
    const QVariant result = co_await dialog->exec();
    Q_UNUSED(result);
}

void FeedbackDialog::setRating(int rating)
{
    // qBound keeps the rating between 0 and kStarCount. Choosing a star also clears any error
    // shown, such as the request to pick a rating.
    m_rating = qBound(0, rating, kStarCount);
    m_error.reset();
    m_errorKey.clear();
    refresh();
}

void FeedbackDialog::submit()
{
    // A second request while a send is running is ignored, so the feedback is posted only once.
    if (m_submitting) {
        return;
    }
    // Without a rating nothing is sent. The error key is stored so the message follows later
    // language changes.
    if (m_rating == 0) {
        m_errorKey = kSelectRatingKey;
        m_error = AppLocalizations::of().translate(m_errorKey);
        refresh();
        return;
    }
    m_submitting = true;
    m_error.reset();
    m_errorKey.clear();
    refresh();
    // The flag is set and refresh runs before the coroutine starts, so the stars and both buttons
    // are disabled and the spinner shows during the request. The comment is sent trimmed.
    startDetached(send(m_rating, m_comment->toPlainText().trimmed()));
}

QCoro::Task<> FeedbackDialog::send(int rating, QString comment)
{
    // self turns null if the dialog is deleted during the await. The shared_ptr copy keeps the
    // client alive for the request in that case too.
    QPointer<FeedbackDialog> self(this);
    std::shared_ptr<BackendApiClient> client = m_client;
    // The outcome reaches the user in this window even when the dialog (or its page) is gone.
    QPointer<QWidget> window = this->window();
    bool sent = false;
    try {
        co_await client->submitFeedback(comment, rating);
        sent = true;
    } catch (...) {
        // Any exception counts as a failure. It is only logged at debug level, and the user sees
        // the generic failure text.
        qCDebug(lcInterface).noquote() << QStringLiteral("Sending feedback failed: ")
                + describeException(std::current_exception());
    }
    // The dialog is deleted or already finished, for example cancelled during the send. The
    // outcome then only reaches the user as a notice in the saved window, and is dropped if that
    // window is gone too.
    if (!self || self->isFinished()) {
        if (window) {
            if (sent) {
                Notice::showSuccess(window, AppLocalizations::of().feedbackThanks());
            } else {
                Notice::showError(window, AppLocalizations::of().feedbackFailed());
            }
        }
        co_return;
    }
    // Listeners get the outcome while the dialog is still open, before done() closes it on
    // success.
    Q_EMIT self->submitFinished(sent);
    if (sent) {
        self->done(true);
        if (window) {
            Notice::showSuccess(window, AppLocalizations::of().feedbackThanks());
        }
        co_return;
    }
    // On failure the dialog stays open with its rating and comment kept, its controls enabled
    // again and the failure text shown below the comment.
    self->m_submitting = false;
    self->m_errorKey = kFailedKey;
    self->m_error = AppLocalizations::of().translate(kFailedKey);
    self->refresh();
}

// Only comment text that is not whitespace counts as unsaved input. A chosen rating alone does
// not.
bool FeedbackDialog::hasUnsavedInput() const
{
    return !m_comment->toPlainText().trimmed().isEmpty();
}

void FeedbackDialog::refresh()
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    for (int i = 0; i < m_stars.size(); ++i) {
        // Star i, counting from 0, is filled when the rating is at least i + 1. With a rating of
        // 3, stars 0, 1 and 2 are filled and the rest are outlined.
        const bool filled = m_rating >= i + 1;
        m_stars.at(i)->setIcon(
            IconProvider::icon(filled ? u"star" : u"star_border", filled ? colors.primary : colors.outline, kStarSize));
        m_stars.at(i)->setProperty("filled", filled);
        m_stars.at(i)->setEnabled(!m_submitting);
    }
    m_cancel->setEnabled(!m_submitting);
    m_send->setEnabled(m_rating > 0 && !m_submitting);
    // The minimum width is pinned to the current width before retranslate clears the label, so the
    // button does not shrink while it shows only the spinner. A value of 0 releases the width
    // again.
    m_send->setMinimumWidth(m_submitting ? m_send->width() : 0);
    m_errorLabel->setVisible(m_error.has_value());
    retranslate();
    // Centres the spinner: on a 100 by 36 button with a 16-pixel spinner it sits at (42, 10).
    m_spinner->move((m_send->width() - kSpinnerSize) / 2, (m_send->height() - kSpinnerSize) / 2);
    m_spinner->setVisible(m_submitting);
}

void FeedbackDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.sendFeedback());
    m_question->setText(l10n.feedbackRateExperience());
    m_commentLabel->setText(l10n.feedbackTellMore());
    m_comment->setPlaceholderText(l10n.feedbackHint());
    // Only a message that is shown is translated again from its key. With no error, the label is
    // emptied.
    if (m_error) {
        m_error = l10n.translate(m_errorKey);
    }
    m_errorLabel->setText(m_error.value_or(QString()));
    m_cancel->setText(l10n.translate(u"cancel"));
    // While submitting the button shows only the progress indicator.
    m_send->setText(m_submitting ? QString() : l10n.sendFeedback());
}

void FeedbackDialog::changeEvent(QEvent* event)
{
    OverlayDialog::changeEvent(event);
    // On a language switch every text is set again, including a shown error message.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace quiverly
