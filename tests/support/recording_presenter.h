/*
 * Stands in for the product presenter in tests by recording each call in public lists and counters
 * that a test reads afterwards. isShown reports the writable shown flag, and askAboutDuplicates
 * completes at once with whatever duplicateChoice holds.
 */
#pragma once

// A product presenter that records what the product flows would show.
#include "product/product_presenter.h"

#include <QList>
#include <QStringList>

namespace quiverly::test
{

class RecordingPresenter final : public ProductPresenter
{
public:
    struct Popup {
        QString title;
        QString message;
        ResultIcon icon;
        QRgb color;
    };

    bool isShown() const override { return shown; }
    void showPopup(const QString& title, const QString& message, ResultIcon icon, QRgb color) override
    {
        popups.append(Popup{title, message, icon, color});
    }
    void showNotice(const QString& key, const QString& text) override
    {
        noticeKeys.append(key);
        notices.append(text);
    }
    void showLoadingDialog() override
    {
        ++loadingShown;
        // loadingShown counts every opening, while loadingOpen falls again on close, so a
        // loadingOpen of 0 means every dialog shown was also closed.
        ++loadingOpen;
    }
    void closeLoadingDialog() override { --loadingOpen; }
    QCoro::Task<DuplicateChoice> askAboutDuplicates(QList<DuplicateFinding> findings, qsizetype others) override
    {
        duplicateQuestions.append(findings);
        othersNotFound.append(others);
        co_return duplicateChoice;
    }

    bool shown = true;
    QList<Popup> popups;
    QList<qsizetype> othersNotFound; // per duplicate question
    QStringList noticeKeys;
    QStringList notices;
    int loadingShown = 0;
    int loadingOpen = 0; // dialogs shown and not yet closed
    QList<QList<DuplicateFinding>> duplicateQuestions;
    DuplicateChoice duplicateChoice = DuplicateChoice::SaveAnyway;
};

} // namespace quiverly::test
