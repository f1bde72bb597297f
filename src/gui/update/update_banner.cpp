/*
 * Shows a banner driven by AutoUpdateService. The constructor creates the icon, text, download
 * button and dismiss button once, and refresh() copies the service's latest version, download
 * address and banner visibility, plus the current theme colours and translations, into them.
 * refresh runs at construction, on the service's changed signal, on the theme provider's changed
 * signal when a provider exists, and on language change events. paintEvent draws the background
 * and a faint bottom border itself.
 */
#include "gui/update/update_banner.h"

#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"
#include "updates/auto_update_service.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 22;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 6;
constexpr qreal kBorderOpacity = 0.3;
} // namespace

UpdateBanner::UpdateBanner(std::shared_ptr<AutoUpdateService> updates, QWidget* parent)
    : QFrame(parent)
    , m_updates(std::move(updates))
    , m_icon(new ThemedIcon(
          QStringLiteral("system_update"), kIconSize,
          [](const ThemeData& theme) { return theme.colorScheme.onPrimaryContainer; }, this))
    , m_text(showsPlainText(new QLabel(this)))
    , m_download(new QPushButton(this))
    , m_dismiss(new QToolButton(this))
{
    setObjectName(QStringLiteral("updateBanner"));
    auto* layout = new QHBoxLayout(this);
    // One extra pixel at the bottom leaves room for the 1-pixel border line that paintEvent draws
    // along the last row.
    layout->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV + 1);
    layout->setSpacing(12);
    layout->addWidget(m_icon);
    m_text->setObjectName(QStringLiteral("updateBannerText"));
    m_text->setWordWrap(true);
    m_text->setProperty("textStyle", QStringLiteral("bodyMedium"));
    layout->addWidget(m_text, 1);
    m_download->setObjectName(QStringLiteral("updateDownloadButton"));
    m_download->setProperty("variant", QStringLiteral("text"));
    layout->addWidget(m_download);
    m_dismiss->setObjectName(QStringLiteral("updateDismissButton"));
    m_dismiss->setAutoRaise(true);
    nameAfterToolTip(m_dismiss);
    layout->addWidget(m_dismiss);
    connect(m_download, &QPushButton::clicked, this, [this] {
        // The address is read again at click time, so if the service no longer has one, the click
        // emits nothing.
        if (m_updates->downloadUrl()) {
            Q_EMIT downloadRequested(*m_updates->downloadUrl());
        }
    });
    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_updates->dismissUpdate(); });
    connect(m_updates.get(), &AutoUpdateService::changed, this, &UpdateBanner::refresh);
    // There may be no current theme provider; the banner then still refreshes on service and
    // language changes.
    if (ThemeProvider* theme = ThemeProvider::current()) {
        connect(theme, &ThemeProvider::changed, this, &UpdateBanner::refresh);
    }
    refresh();
}

void UpdateBanner::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of();
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // With no known latest version, the text is built from an empty string.
    m_text->setText(l10n.updateBannerText(m_updates->latestVersion().value_or(QString())));
    // The text colour is set explicitly to contrast with the primaryContainer background that
    // paintEvent fills.
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onPrimaryContainer.name()));
    m_download->setText(l10n.translate(u"download_update"));
    m_download->setVisible(m_updates->downloadUrl().has_value());
    m_dismiss->setToolTip(l10n.translate(u"dismiss"));
    m_dismiss->setIcon(IconProvider::icon(u"close", colors.onPrimaryContainer));
    setVisible(m_updates->isBannerShown());
    // Schedules a repaint so paintEvent uses the current theme's colours.
    update();
}

void UpdateBanner::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
}

void UpdateBanner::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    painter.fillRect(rect(), colors.primaryContainer);
    QColor border = colors.primary;
    border.setAlphaF(kBorderOpacity);
    // The border is the bottom pixel row: for a height of 40, y = 39, drawn in primary at 30 %
    // opacity.
    painter.fillRect(QRect(0, height() - 1, width(), 1), border);
}

} // namespace quiverly
