#pragma once

#include "gui/common/overlay_layer.h"
#include "product/duplicate_lookup.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quiverly
{

class UrlOpener;

// Asks what to do with products the destination seems to hold already. For one product: cancel,
// open the existing one (in the browser; nothing is saved) or save anyway. For a list (several
// products found, or one among others being saved): the list, each with its own "Open" button, then
// cancel, save anyway, and "save the others" when some of the products being saved were not found.
// The filled button, which Enter presses and which has the focus first, is the safe choice: "save
// the others" when it is offered, else cancel; "save anyway" is never the default. Escape cancels.
// Object names: duplicateDialog, duplicateTitle, duplicateText, duplicateSaveAnywayButton,
// duplicateOpenExistingButton, duplicateSkipButton, duplicateCancelButton, duplicateOpenButton (one
// per listed product).
class DuplicateDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DuplicateDialog)

public:
    static constexpr int kWidth = 640;

    // `others`: how many of the products being saved were not found; absent when not known, and
    // then a list of several offers "save the others" as a list always did.
    DuplicateDialog(QWidget* context, const QList<DuplicateFinding>& findings, std::shared_ptr<UrlOpener> opener,
        std::optional<qsizetype> others = std::nullopt);

    // The user's choice; Cancel when the dialog closes without one.
    static QCoro::Task<DuplicateChoice> ask(QWidget* context, QList<DuplicateFinding> findings,
        std::shared_ptr<UrlOpener> opener, std::optional<qsizetype> others = std::nullopt);

    // "“Lamp” already has the reference L-1." or "A product named “Lamp” already exists."
    static QString findingText(const ExistingProduct& existing);

private:
    void openExisting(const QString& address);

    std::shared_ptr<UrlOpener> m_opener;
};

} // namespace quiverly
