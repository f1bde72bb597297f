#pragma once

#include <QFrame>

#include <optional>

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QToolButton;

namespace quiverly
{

// The header bar of the product page: the logo and the application's name on the left; on the
// right the language segments (from 1100 wide), the user menu whose e-mail and name show from
// 900 wide, the feedback and help buttons (feedbackButton, helpButton), then the button that replays
// the guided tour. The menu's Settings entry asks the page for the settings, its Logout entry to
// sign out.
class ProductPageHeader final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductPageHeader)

public:
    static constexpr int kLanguageSelectorMinWidth = 1100;
    static constexpr int kUserDetailsMinWidth = 900;
    static constexpr int kLogoSize = 44;

    explicit ProductPageHeader(QWidget* parent = nullptr);

    // Shows or hides the width-dependent parts for a window `width` wide.
    void applyWindowWidth(int width);
    void setUser(
        const std::optional<QString>& email, const std::optional<QString>& name, const std::optional<QString>& role);
    QMenu* userMenu() const { return m_menu; }
    QAction* settingsAction() const { return m_settings; }
    QToolButton* tutorialButton() const { return m_tutorial; }

Q_SIGNALS:
    void logoutRequested();
    void feedbackRequested();
    void helpRequested();
    void settingsRequested();
    void tutorialRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void syncLanguage();

    QLabel* m_title;
    QWidget* m_languages;
    QButtonGroup* m_languageGroup;
    QWidget* m_userButton;
    QWidget* m_userDetails;
    QLabel* m_email;
    QLabel* m_name;
    QMenu* m_menu;
    QAction* m_logout;
    QToolButton* m_feedback;
    QToolButton* m_help;
    QAction* m_settings;
    QToolButton* m_tutorial;
    QToolButton* m_userMenuArrow = nullptr;
    std::optional<QString> m_userEmail;
};

} // namespace quiverly
