#pragma once

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace quiverly
{

class BackendApiClient;
class FaqSection;
class PageTopBar;

// A question of the help page, by its text-table keys.
struct _FaqItem {
    QString question;
    QString answer;
};

// Answers to common questions in five collapsible sections, and the way to support: administrators
// open their tickets and create new ones; other users are told to ask their administrator.
// Object names: helpPage, myTicketsButton (administrators), helpHeading, helpSubtitle,
// faqSection_<title key>, helpSupportCard, helpSupportTitle, helpSupportDescription,
// helpCreateTicketButton (administrators).
class HelpPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpPage)

public:
    static constexpr int kMaxContentWidth = 800;

    struct Section {
        QString titleKey;
        QString icon;
        QList<_FaqItem> items;
    };
    // The sections in order, with their questions.
    static const QList<Section>& sections();

    HelpPage(bool isAdmin, std::shared_ptr<BackendApiClient> client, QWidget* parent = nullptr);

    bool isAdmin() const { return m_isAdmin; }
    const QList<FaqSection*>& faqSections() const { return m_sections; }

    void openTickets();
    QCoro::Task<> createTicket();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    bool m_isAdmin;
    std::shared_ptr<BackendApiClient> m_client;
    PageTopBar* m_topBar;
    QPushButton* m_myTickets = nullptr;
    QLabel* m_heading;
    QLabel* m_subtitle;
    QList<FaqSection*> m_sections;
    QLabel* m_supportTitle;
    QLabel* m_supportDescription;
    QLabel* m_supportDiagnose;
    QPushButton* m_createTicket = nullptr;
};

} // namespace quiverly
