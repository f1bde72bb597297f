/*
 * A modal overlay that collects a category, a subject, a message and an optional diagnosis report,
 * then creates a support ticket through the backend client. submit validates both texts, locks the
 * controls through updateSubmitting and starts create without waiting for it. create awaits the
 * diagnosis and the client, then either closes the dialog with true or unlocks it with the error
 * box shown. When the dialog is gone or finished by then, the outcome appears as a notice in the
 * window captured at the start. updateSubmitting calls retranslate so the submit button text
 * follows the submitting state, and show turns the exec result into nullopt or a bool.
 */
#include "gui/help/create_ticket_dialog.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/detached.h"
#include "base/log.h"
#include "gui/common/icon_provider.h"
#include "gui/common/notice.h"
#include "gui/common/spinner.h"
#include "gui/common/style_sheet.h"
#include "gui/common/themed_icon.h"
#include "gui/help/diagnostics.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kSpacing = 8;
constexpr int kTitleIconSize = 28;
constexpr int kSpinnerSize = 16;
constexpr int kErrorIconSize = 20;
constexpr int kErrorBoxPaddingH = 12;
constexpr int kErrorBoxPaddingV = 10;
// The failure box keeps its own red on pale red in every theme.
const QColor kErrorBoxBackground = QColor::fromRgba(0xFFFEE2E2);

// The text is filled in later by retranslate.
QLabel* fieldLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setProperty("textStyle", QStringLiteral("labelLarge"));
    return label;
}

// The colour is taken from the theme when the label is created; name() gives #rrggbb, dropping
// alpha. The label stays hidden until submit finds an error.
QLabel* errorLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setProperty("textStyle", QStringLiteral("bodySmall"));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeProvider::currentTheme().colorScheme.error.name()));
    label->setWordWrap(true);
    label->hide();
    return label;
}
} // namespace

// An empty diagnosis function falls back to Diagnostics::report.
CreateTicketDialog::CreateTicketDialog(
    QWidget* context, std::shared_ptr<BackendApiClient> client, DiagnosisSource diagnosis)
    : OverlayDialog(context, true)
    , m_client(std::move(client))
    , m_diagnosis(diagnosis ? std::move(diagnosis) : DiagnosisSource(&Diagnostics::report))
    , m_title(new QLabel(this))
    , m_categoryLabel(nullptr)
    , m_category(nullptr)
    , m_subjectLabel(nullptr)
    , m_subject(nullptr)
    , m_counter(nullptr)
    , m_subjectError(nullptr)
    , m_messageLabel(nullptr)
    , m_message(nullptr)
    , m_messageError(nullptr)
    , m_attachDiagnosis(nullptr)
    , m_attachDiagnosisDescription(nullptr)
    , m_errorBox(nullptr)
    , m_errorText(nullptr)
    , m_cancel(new QPushButton(this))
    , m_submit(new QPushButton(this))
    , m_spinner(new Spinner(m_submit, kSpinnerSize))
{
    setObjectName(QStringLiteral("createTicketDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // The title row, the scroll area and the action row are 16 px apart.
    layout->setSpacing(kSpacing * 2);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedIcon(
        QStringLiteral("support_agent"), kTitleIconSize,
        [](const ThemeData& theme) { return theme.colorScheme.primary; }, this));
    m_title->setObjectName(QStringLiteral("createTicketTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("createTicketScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* form = new QWidget;
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(kSpacing);

    m_categoryLabel = fieldLabel(QStringLiteral("createTicketCategoryLabel"), form);
    formLayout->addWidget(m_categoryLabel);
    m_category = new QComboBox(form);
    m_categoryLabel->setBuddy(m_category);
    m_category->setObjectName(QStringLiteral("createTicketCategory"));
    // Each item shows a label and holds the wire text as its data. retranslate relabels from that
    // data, and submit reads it back.
    for (TicketCategory category : TicketKinds::allCategories()) {
        m_category->addItem(TicketKinds::label(category), TicketKinds::wireText(category));
    }
    formLayout->addWidget(m_category);

    auto* subjectRow = new QHBoxLayout;
    m_subjectLabel = fieldLabel(QStringLiteral("createTicketSubjectLabel"), form);
    subjectRow->addWidget(m_subjectLabel, 1);
    m_counter = new QLabel(form);
    m_counter->setObjectName(QStringLiteral("createTicketSubjectCounter"));
    m_counter->setProperty("textStyle", QStringLiteral("labelSmall"));
    subjectRow->addWidget(m_counter);
    formLayout->addSpacing(kSpacing);
    formLayout->addLayout(subjectRow);
    m_subject = new QLineEdit(form);
    m_subjectLabel->setBuddy(m_subject);
    m_subject->setObjectName(QStringLiteral("createTicketSubject"));
    // Typing stops at the maximum, so the counter never shows more than kSubjectMaxLength.
    m_subject->setMaxLength(kSubjectMaxLength);
    connect(m_subject, &QLineEdit::textChanged, this, &CreateTicketDialog::updateCounter);
    formLayout->addWidget(m_subject);
    m_subjectError = errorLabel(QStringLiteral("createTicketSubjectError"), form);
    formLayout->addWidget(m_subjectError);

    m_messageLabel = fieldLabel(QStringLiteral("createTicketMessageLabel"), form);
    formLayout->addSpacing(kSpacing);
    formLayout->addWidget(m_messageLabel);
    m_message = new QPlainTextEdit(form);
    m_messageLabel->setBuddy(m_message);
    m_message->setObjectName(QStringLiteral("createTicketMessage"));
    // Tab moves focus instead of inserting a tab character.
    m_message->setTabChangesFocus(true);
    // kMessageLines line heights plus the document margin on both sides plus the input padding
    // above and below. For instance, 5 lines of 20 px with a 4 px margin and 8 px padding give 100
    // + 8 + 16 = 124 px.
    m_message->setFixedHeight(m_message->fontMetrics().lineSpacing() * kMessageLines
        + int(m_message->document()->documentMargin() * 2) + 2 * ThemeMetrics::kInputPaddingV);
    // Text longer than kMessageMaxLength (in UTF-16 units) is cut to its start and the caret goes
    // to the end. Text pasted mid-message can push the tail off. setPlainText fires this again,
    // but the length is then at the limit, so there is no loop. It also clears the undo history.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_message->toPlainText();
        if (text.size() > kMessageMaxLength) {
            m_message->setPlainText(text.left(kMessageMaxLength));
            m_message->moveCursor(QTextCursor::End);
        }
    });
    formLayout->addWidget(m_message);
    m_messageError = errorLabel(QStringLiteral("createTicketMessageError"), form);
    formLayout->addWidget(m_messageError);
    formLayout->addSpacing(kSpacing);
    m_attachDiagnosis = new QCheckBox(form);
    m_attachDiagnosis->setObjectName(QStringLiteral("createTicketAttachDiagnosis"));
    // Diagnostics are attached only when the user ticks the box.
    m_attachDiagnosis->setChecked(false);
    formLayout->addWidget(m_attachDiagnosis);
    m_attachDiagnosisDescription = new QLabel(form);
    m_attachDiagnosisDescription->setObjectName(QStringLiteral("createTicketAttachDiagnosisDescription"));
    m_attachDiagnosisDescription->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_attachDiagnosisDescription->setWordWrap(true);
    formLayout->addWidget(m_attachDiagnosisDescription);

    m_errorBox = new QFrame(form);
    m_errorBox->setObjectName(QStringLiteral("createTicketErrorBox"));
    // Fixed colours, independent of the theme.
    m_errorBox->setStyleSheet(
        QStringLiteral("QFrame#createTicketErrorBox { background: %1; border-radius: 8px; } "
                       "QFrame#createTicketErrorBox QLabel { color: %2; background: transparent; }")
            .arg(kErrorBoxBackground.name(), OutcomeColors::error.name()));
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(kErrorBoxPaddingH, kErrorBoxPaddingV, kErrorBoxPaddingH, kErrorBoxPaddingV);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(
        IconProvider::pixmap(u"error_outline", OutcomeColors::error, kErrorIconSize, devicePixelRatioF()));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setObjectName(QStringLiteral("createTicketErrorText"));
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText, 1);
    // Shown only while m_failed is set.
    m_errorBox->hide();
    formLayout->addSpacing(kSpacing);
    formLayout->addWidget(m_errorBox);
    formLayout->addStretch();
    scroll->setWidget(form);
    layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    m_cancel->setObjectName(QStringLiteral("createTicketCancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    // show() then yields false.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(false); });
    actions->addWidget(m_cancel);
    m_submit->setObjectName(QStringLiteral("createTicketSubmitButton"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    m_submit->setDefault(true);
    connect(m_submit, &QPushButton::clicked, this, &CreateTicketDialog::submit);
    actions->addWidget(m_submit);
    // updateSubmitting positions the spinner and shows it.
    m_spinner->hide();
    layout->addLayout(actions);

    retranslate();
    // Sets the initial counter, "0/" followed by the maximum.
    updateCounter();
}

// An invalid exec result becomes nullopt. Otherwise its bool is returned: true after a created
// ticket, false after cancel.
QCoro::Task<std::optional<bool>> CreateTicketDialog::show(QWidget* context, std::shared_ptr<BackendApiClient> client)
{
    auto* dialog = new CreateTicketDialog(context, std::move(client));
    const QVariant result = co_await dialog->exec();
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    co_return result.toBool();
}

// Checks are made on the trimmed text in this order, and an empty result means valid. "  ab  " is
// measured as 2 characters.
QString CreateTicketDialog::validateSubject(const QString& subject)
{
    const AppLocalizations l10n = AppLocalizations::of();
    const QString trimmed = subject.trimmed();
    if (trimmed.isEmpty()) {
        return l10n.subjectRequired();
    }
    if (trimmed.size() < kSubjectMinLength) {
        return l10n.subjectMinLength();
    }
    if (trimmed.size() > kSubjectMaxLength) {
        return l10n.subjectMaxLength();
    }
    return {};
}

// No maximum is checked here. The textChanged handler already caps the message length.
QString CreateTicketDialog::validateMessage(const QString& message)
{
    const AppLocalizations l10n = AppLocalizations::of();
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty()) {
        return l10n.messageRequired();
    }
    if (trimmed.size() < kMessageMinLength) {
        return l10n.messageMinLength();
    }
    return {};
}

// Both fields are checked on each press, so both errors show at once. The error property and
// repolish switch each field's error border on or off.
void CreateTicketDialog::submit()
{
    if (m_submitting) {
        return;
    }
    const QString subjectError = validateSubject(m_subject->text());
    const QString messageError = validateMessage(m_message->toPlainText());
    m_subjectError->setText(subjectError);
    m_subjectError->setVisible(!subjectError.isEmpty());
    m_subject->setProperty("error", !subjectError.isEmpty());
    m_messageError->setText(messageError);
    m_messageError->setVisible(!messageError.isEmpty());
    m_message->setProperty("error", !messageError.isEmpty());
    StyleSheet::repolish(m_subject);
    StyleSheet::repolish(m_message);
    // Returns before anything is locked, so the user can correct the input at once.
    if (!subjectError.isEmpty() || !messageError.isEmpty()) {
        return;
    }
    m_submitting = true;
    // Cleared so the error box hides during a retry.
    m_failed = false;
    updateSubmitting();
    const auto category = TicketKinds::categoryFromString(m_category->currentData().toString());
    // submit returns at once. create receives trimmed copies of the texts.
    startDetached(create(
        category, m_subject->text().trimmed(), m_message->toPlainText().trimmed(), m_attachDiagnosis->isChecked()));
}

QString CreateTicketDialog::withDiagnosis(const QString& message, const QString& diagnosis)
{
    // The message, a blank line, a marker line, then the trimmed report.
    return message + QStringLiteral("\n\n--- quiverly --diagnose ---\n") + diagnosis.trimmed();
}

QCoro::Task<> CreateTicketDialog::create(
    TicketCategory category, QString subject, QString message, bool attachDiagnosis)
{
    // The QPointer reveals whether the dialog was deleted across the awaits. The client and
    // diagnosis source are copied into locals so they live as long as the coroutine does.
    QPointer<CreateTicketDialog> self(this);
    std::shared_ptr<BackendApiClient> client = m_client;
    DiagnosisSource diagnosis = m_diagnosis;
    // The outcome reaches the user in this window even when the dialog (or its page) is gone.
    QPointer<QWidget> window = this->window();
    bool created = false;
    try {
        // Awaited inside the try, so a failing diagnosis counts as a failed ticket.
        if (attachDiagnosis) {
            message = withDiagnosis(message, co_await diagnosis());
        }
        // The priority is always "medium".
        co_await client->createTicket(TicketKinds::wireText(category), message, QStringLiteral("medium"), subject);
        created = true;
    } catch (...) {
        // The failure is only logged. `created` stays false and the user learns of it below.
        qCDebug(lcInterface).noquote() << QStringLiteral("Creating a ticket failed: ")
                + describeException(std::current_exception());
    }
    // With the dialog deleted or already finished, the outcome is reported only as a notice in the
    // captured window.
    if (!self || self->isFinished()) {
        if (window) {
            if (created) {
                Notice::showSuccess(window, AppLocalizations::of().ticketCreated());
            } else {
                Notice::showError(window, AppLocalizations::of().ticketCreateFailed());
            }
        }
        co_return;
    }
    // Emitted for both outcomes before the dialog closes.
    Q_EMIT self->submitFinished(created);
    if (created) {
        self->done(true);
        if (window) {
            Notice::showSuccess(window, AppLocalizations::of().ticketCreated());
        }
        co_return;
    }
    // The inputs are kept so the user can retry, and the error box appears.
    self->m_submitting = false;
    self->m_failed = true;
    self->updateSubmitting();
}

// Whitespace-only text counts as empty. The category and the checkbox are not considered.
bool CreateTicketDialog::hasUnsavedInput() const
{
    return !m_subject->text().trimmed().isEmpty() || !m_message->toPlainText().trimmed().isEmpty();
}

void CreateTicketDialog::updateSubmitting()
{
    m_cancel->setEnabled(!m_submitting);
    m_submit->setEnabled(!m_submitting);
    m_category->setEnabled(!m_submitting);
    m_attachDiagnosis->setEnabled(!m_submitting);
    m_errorBox->setVisible(m_failed);
    // The button keeps its width while it shows only the progress indicator.
    m_submit->setMinimumWidth(m_submitting ? m_submit->width() : 0);
    // Runs after the minimum width is fixed, so emptying the button text does not shrink the
    // button.
    retranslate();
    // Centres the spinner on the button's current size: a 120×40 button gives (52, 12).
    m_spinner->move((m_submit->width() - kSpinnerSize) / 2, (m_submit->height() - kSpinnerSize) / 2);
    m_spinner->setVisible(m_submitting);
}

void CreateTicketDialog::updateCounter()
{
    // Counts the raw, untrimmed length: 12 characters give "12/" followed by the maximum.
    m_counter->setText(QStringLiteral("%1/%2").arg(m_subject->text().size()).arg(kSubjectMaxLength));
}

void CreateTicketDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.createSupportTicket());
    m_categoryLabel->setText(l10n.category());
    // Each item is relabelled from its wire data, so the text follows the language while the data
    // stays the same.
    for (int i = 0; i < m_category->count(); ++i) {
        m_category->setItemText(
            i, TicketKinds::label(TicketKinds::categoryFromString(m_category->itemData(i).toString())));
    }
    m_subjectLabel->setText(l10n.subject());
    m_subject->setPlaceholderText(l10n.subjectHint());
    m_messageLabel->setText(l10n.message());
    m_message->setPlaceholderText(l10n.messageHint());
    m_attachDiagnosis->setText(l10n.attachDiagnosis());
    m_attachDiagnosisDescription->setText(l10n.attachDiagnosisDesc());
    m_errorText->setText(l10n.ticketCreateFailed());
    m_cancel->setText(l10n.translate(u"cancel"));
    // While submitting the button shows only the progress indicator.
    m_submit->setText(m_submitting ? QString() : l10n.createTicket());
}

void CreateTicketDialog::changeEvent(QEvent* event)
{
    OverlayDialog::changeEvent(event);
    // Re-applies every text when the application language changes.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace quiverly
