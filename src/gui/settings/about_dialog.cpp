/*
 * Builds a dismissible about box: the logo beside the application's name and version, with a
 * right-aligned close button below. The constructor lays the widgets out once and ends with
 * retranslate, which changeEvent runs again on each language change; only the name and the button
 * text come from the localisations, while the version is shown exactly as it was passed.
 */
#include "gui/settings/about_dialog.h"

#include "gui/common/logo.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

// The version is kept in m_versionText so that retranslate can set it again each time it rewrites
// the labels.
AboutDialog::AboutDialog(QWidget* context, QString version)
    : OverlayDialog(context, true)
    , m_name(new QLabel(this))
    , m_version(new QLabel(this))
    , m_close(new QPushButton(this))
    , m_versionText(std::move(version))
{
    setObjectName(QStringLiteral("aboutDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(20);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("aboutLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    // The logo pixmap is rendered once here, for the device pixel ratio the dialog has at
    // construction.
    logo->setPixmap(Logo::pixmap(kLogoSize, devicePixelRatioF()));
    header->addWidget(logo, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name->setObjectName(QStringLiteral("aboutName"));
    m_name->setProperty("textStyle", QStringLiteral("headlineSmall"));
    m_version->setObjectName(QStringLiteral("aboutVersion"));
    m_version->setProperty("textStyle", QStringLiteral("bodyMedium"));
    // The version can be selected and copied with the mouse.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(m_name);
    texts->addWidget(m_version);
    texts->addStretch();
    header->addLayout(texts, 1);
    layout->addLayout(header);
    m_close->setObjectName(QStringLiteral("aboutCloseButton"));
    m_close->setProperty("variant", QStringLiteral("text"));
    // "Close" takes the same dismiss path as any other dismissal of the overlay.
    connect(m_close, &QPushButton::clicked, this, &OverlayDialog::dismiss);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    retranslate();
}

void AboutDialog::changeEvent(QEvent* event)
{
    // The base class sees every change event first; only a language change is handled here as
    // well.
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void AboutDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_name->setText(l10n.translate(u"app_name"));
    m_version->setText(m_versionText);
    m_close->setText(l10n.translate(u"close"));
}

} // namespace quiverly
