#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace quiverly
{

// The top bar of the help and support pages: a back button that closes the page, the title, and
// the page's actions at the right. Object names: pageBackButton, pageTitle.
class PageTopBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageTopBar)

public:
    explicit PageTopBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // An icon button at the right, with `tooltip`.
    QPushButton* addIconAction(const QString& objectName, const QString& icon, const QString& tooltip);
    // A text button with an icon at the right.
    QPushButton* addTextAction(const QString& objectName, const QString& icon, const QString& text);

    // Pushes `page` on the navigator that shows `from`; false (and `page` deleted) without one.
    static bool pushPage(QWidget* from, QWidget* page);
    // Removes `page` from its navigator.
    static void closePage(QWidget* page);

Q_SIGNALS:
    void backRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QPushButton* makeIconButton(const QString& objectName, const QString& icon, const QString& tooltip);

    QHBoxLayout* m_layout;
    QPushButton* m_back;
    QLabel* m_title;
};

} // namespace quiverly
