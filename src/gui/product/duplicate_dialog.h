#pragma once

#include "crm/duplicate_lookup.h"
#include "gui/common/overlay_layer.h"

#include <QCoroTask>

#include <memory>

namespace quiverly
{

class UrlOpener;

// Asks what to do with products the destination seems to hold already. For one product: save
// anyway, open the existing one (in the browser; nothing is saved) or cancel. For several: the
// list, each with its own "Open" button, then save all anyway, save only the others, or cancel.
// Escape cancels. Object names: duplicateDialog, duplicateTitle, duplicateText,
// duplicateSaveAnywayButton, duplicateOpenExistingButton, duplicateSkipButton,
// duplicateCancelButton, duplicateOpenButton (one per listed product).
class DuplicateDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DuplicateDialog)

public:
    static constexpr int kWidth = 640;

    DuplicateDialog(QWidget* context, const QList<DuplicateFinding>& findings, std::shared_ptr<UrlOpener> opener);

    // The user's choice; Cancel when the dialog closes without one.
    static QCoro::Task<DuplicateChoice> ask(
        QWidget* context, QList<DuplicateFinding> findings, std::shared_ptr<UrlOpener> opener);

    // "“Lamp” already has the reference L-1." or "A product named “Lamp” already exists."
    static QString findingText(const ExistingProduct& existing);

private:
    void openExisting(const QString& address);

    std::shared_ptr<UrlOpener> m_opener;
};

} // namespace quiverly
