#pragma once

#include "product/duplicate_lookup.h"

#include <QCoroTask>
#include <QList>
#include <QRgb>
#include <QString>

namespace quiverly
{

// The icon of a result dialog.
enum class ResultIcon { CheckCircle, Warning, Error };

// One colour per outcome, shared by result dialogs and notices.
struct ResultColor {
    static constexpr QRgb kSuccess = 0xFF059669;
    static constexpr QRgb kPartial = 0xFFF59E0B;
    static constexpr QRgb kError = 0xFFDC2626;
};

// What the product flows show on the page that started them: result dialogs, transient notices
// and the blocking progress dialog. The product page binds it to its dialogs; tests record it.
// Titles and messages arrive as final English texts; notices carry their localization key too.
class ProductPresenter
{
public:
    virtual ~ProductPresenter() = default;

    // Whether the page is still shown; nothing is shown on a page that has gone.
    virtual bool isShown() const = 0;
    // The result dialog; returns at once.
    virtual void showPopup(const QString& title, const QString& message, ResultIcon icon, QRgb color) = 0;
    // A floating notice that disappears by itself; `key` is the text's localization key.
    virtual void showNotice(const QString& key, const QString& text) = 0;
    // The progress dialog the user cannot dismiss, and its removal. The removal can come after
    // the page has gone (the request outlived it).
    virtual void showLoadingDialog() = 0;
    virtual void closeLoadingDialog() = 0;
    // Asks what to do with products that the destination holds already (one question for the
    // whole list); `others`: how many of the products being saved were not found. A page that
    // cannot ask saves none of them.
    virtual QCoro::Task<DuplicateChoice> askAboutDuplicates(QList<DuplicateFinding> findings, qsizetype others)
    {
        Q_UNUSED(findings);
        Q_UNUSED(others);
        co_return DuplicateChoice::Cancel;
    }
};

} // namespace quiverly
