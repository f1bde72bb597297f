#pragma once

#include <QFrame>

#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace quiverly
{

class AutoUpdateService;
class ThemedIcon;

// The notice at the top of the main screen while a newer version is available and not dismissed:
// an update icon, the text with the latest version, a "Download Update" button when the server
// gave a download address, and a close button that dismisses it. It follows the update service.
// Object names: updateBanner, updateBannerText, updateDownloadButton, updateDismissButton.
class UpdateBanner final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateBanner)

public:
    explicit UpdateBanner(std::shared_ptr<AutoUpdateService> updates, QWidget* parent = nullptr);

Q_SIGNALS:
    // The user asked for the download page (the service's download address).
    void downloadRequested(const QString& downloadUrl);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::shared_ptr<AutoUpdateService> m_updates;
    ThemedIcon* m_icon;
    QLabel* m_text;
    QPushButton* m_download;
    QToolButton* m_dismiss;
};

} // namespace quiverly
