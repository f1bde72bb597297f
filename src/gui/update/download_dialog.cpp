/*
 * Builds the dialog that gives the update's download address: a title row whose icon shows whether
 * the browser opened, an explanation, the address in a selectable fixed-width box with a copy
 * button, a paste hint only when the browser did not open, and a close button. The address is kept
 * in m_url so that copyLink can put it on the clipboard later and confirm with a short notice.
 */
#include "gui/update/download_dialog.h"

#include "gui/common/icon_provider.h"
#include "gui/common/notice.h"
#include "gui/common/plain_text.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 28;
constexpr int kPreferredWidth = 480;
} // namespace

DownloadDialog::DownloadDialog(QWidget* context, const QString& downloadUrl, bool browserOpened)
    : OverlayDialog(context, true)
    , m_url(downloadUrl)
{
    setObjectName(QStringLiteral("downloadDialog"));
    setPreferredWidth(kPreferredWidth);
    const AppLocalizations l10n = AppLocalizations::of();
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The pixmap is rendered at the dialog's device pixel ratio so it stays sharp on high-density
    // screens; browserOpened chooses both this icon and the explanation text below.
    icon->setPixmap(IconProvider::pixmap(
        browserOpened ? u"open_in_browser" : u"info", colors.primary, kIconSize, devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* title = new QLabel(l10n.translate(u"download_update"), this);
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* text = new QLabel(l10n.translate(browserOpened ? u"update_browser_opened" : u"update_copy_link"), this);
    text->setObjectName(QStringLiteral("downloadText"));
    text->setWordWrap(true);
    layout->addWidget(text);

    auto* box = new QFrame(this);
    box->setProperty("variant", QStringLiteral("card"));
    auto* boxRow = new QHBoxLayout(box);
    auto* url = showsPlainText(new QLabel(downloadUrl, box));
    url->setObjectName(QStringLiteral("downloadUrl"));
    url->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Selectable by mouse and keyboard, so the address can still be copied by hand without the
    // button.
    url->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    url->setWordWrap(true);
    boxRow->addWidget(url, 1);
    auto* copy = new QToolButton(box);
    copy->setObjectName(QStringLiteral("copyLinkButton"));
    copy->setAutoRaise(true);
    copy->setIcon(IconProvider::icon(u"content_copy", colors.primary));
    copy->setToolTip(l10n.translate(u"copy_link"));
    // Set after the tooltip so that screen readers announce the same translated label the tooltip
    // shows.
    copy->setAccessibleName(copy->toolTip());
    boxRow->addWidget(copy);
    layout->addWidget(box);
    // The extra instruction only makes sense when the user must open the address themselves.
    if (!browserOpened) {
        auto* hint = new QLabel(l10n.translate(u"update_paste_in_browser"), this);
        hint->setObjectName(QStringLiteral("downloadHint"));
        hint->setProperty("textStyle", QStringLiteral("bodySmall"));
        hint->setWordWrap(true);
        layout->addWidget(hint);
    }
    auto* close = new QPushButton(l10n.translate(u"close"), this);
    close->setObjectName(QStringLiteral("downloadCloseButton"));
    close->setProperty("variant", QStringLiteral("text"));
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(copy, &QToolButton::clicked, this, &DownloadDialog::copyLink);
    // Closing ends the dialog with an empty result; the lambda is tied to this dialog, so the
    // connection ends with it.
    connect(close, &QPushButton::clicked, this, [this] { done(QVariant()); });
}

void DownloadDialog::copyLink()
{
    QGuiApplication::clipboard()->setText(m_url);
    NoticeOptions options;
    // With kCopiedNoticeMs at 2000, the confirmation stays for 2000 ms.
    options.duration = std::chrono::milliseconds(kCopiedNoticeMs);
    Notice::show(this, AppLocalizations::of().translate(u"link_copied"), options);
}

} // namespace quiverly
