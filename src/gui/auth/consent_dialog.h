#pragma once

#include "gui/common/overlay_layer.h"

#include <QCoroTask>
#include <QMap>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quiverly
{

class ThemedIcon;

// Reviews the data-processing consent: technical (always on), analytics and marketing. It only
// collects the choices; the caller sends them to the server and updates the local flags.
// Not dismissible: no close button, and neither Escape nor a click outside closes it.
// Object names: consentDialog, consentTechnicalCheck, consentAnalyticsCheck, consentMarketingCheck,
// consentCloseButton, consentSaveButton.
class ConsentDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsentDialog)

public:
    using Choices = QMap<QString, bool>;
    static constexpr int kWidth = 420;

    ConsentDialog(QWidget* context, bool dismissible, bool analytics, bool marketing);

    // Opens the dialog over `context`'s window; completes when it closes with the keys "analytics"
    // and "marketing", or nothing when it was closed without saving.
    static QCoro::Task<std::optional<Choices>> show(QWidget* context, bool dismissible, bool analytics, bool marketing);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Tile {
        QCheckBox* check = nullptr;
        QLabel* title = nullptr;
        QLabel* description = nullptr;
    };
    Tile addTile(const QString& name, bool checked, bool locked);
    void retranslate();

    QLabel* m_title;
    QLabel* m_description;
    Tile m_technical;
    Tile m_analytics;
    Tile m_marketing;
    QPushButton* m_close = nullptr;
    QPushButton* m_save;
};

} // namespace quiverly
