#pragma once

#include "clipboard/clipboard_item.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace quiverly
{

class ClipboardViewModel;
class ClipboardImageItemView;

// The image items of the clipboard as one horizontally scrolling row of thumbnails, with the hint
// for images that do not arrive at the bottom right. Meant for the page's bottom strip. Follows
// the view model and keeps one thumbnail per item. Object names: clipboardImageItems,
// clipboardImageHint.
class ClipboardImageItemsWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardImageItemsWidget)

public:
    // Thumbnail edge as a share of the window height.
    static constexpr double kThumbnailHeightShare = 0.13;

    explicit ClipboardImageItemsWidget(ClipboardViewModel& viewModel, QWidget* parent = nullptr);

    QList<ClipboardImageItemView*> thumbnails() const { return m_order; }
    ClipboardImageItemView* thumbnailAt(qsizetype index) const;
    int thumbnailSide() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void refresh();
    void watchWindow();
    void applySide();

    ClipboardViewModel& m_viewModel;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QLabel* m_hint;
    QPointer<QWidget> m_watchedWindow;
    QHash<const ClipboardItem*, ClipboardImageItemView*> m_thumbnails;
    QList<ClipboardImageItemView*> m_order;
};

} // namespace quiverly
