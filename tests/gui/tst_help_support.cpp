// The help page, the support ticket pages and the feedback dialog, against the in-process sandbox
// back office.
#include "backoffice_fixture.h"
#include "base/app_config.h"
#include "gui/app/main_window.h"
#include "gui/common/discard_question_dialog.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "gui/common/overlay_layer.h"
#include "gui/common/page_top_bar.h"
#include "gui/help/create_ticket_dialog.h"
#include "gui/help/faq_item_view.h"
#include "gui/help/faq_section.h"
#include "gui/help/feedback_dialog.h"
#include "gui/help/help_page.h"
#include "gui/help/ticket_card.h"
#include "gui/help/ticket_detail_page.h"
#include "gui/help/tickets_page.h"
#include "gui/product/product_page_header.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "product_page_rig.h"
#include "theme/app_theme.h"
#include "widgets_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// The ticket list endpoint. Detail and reply paths are built from it by appending the ticket id.
const QString kTicketsPath = u"/api/support/tickets"_s;
const QString kFeedbackPath = u"/api/feedback"_s;

// For id "7" this gives "/api/support/tickets/7/reply".
QString replyPath(const QString& id)
{
    return kTicketsPath + u'/' + id + u"/reply"_s;
}

// Builds a sandbox fault from a status, a body and a delay in milliseconds. The tests use status 0
// with a 300 ms delay to hold a request in flight, and they still expect it to succeed.
sandbox::Backoffice::Fault fault(int status, const QByteArray& body = {}, int delayMs = 0)
{
    sandbox::Backoffice::Fault result;
    result.status = status;
    result.body = body;
    result.delayMs = delayMs;
    return result;
}

// Keeps awaited dialogs' tasks alive until they complete.
void keep(QCoro::Task<> task)
{
    // The static vector keeps every task for the rest of the process, so a coroutine awaiting a
    // dialog is not destroyed while it is suspended.
    static std::vector<QCoro::Task<>> running;
    running.push_back(std::move(task));
}

// The outer optional stays empty until CreateTicketDialog::show returns, and the inner one holds
// that result. Sharing ownership lets the test read it after the coroutine resumes.
QCoro::Task<> openCreateDialog(QWidget* context, std::shared_ptr<BackendApiClient> client,
    std::shared_ptr<std::optional<std::optional<bool>>> outcome)
{
    *outcome = co_await CreateTicketDialog::show(context, std::move(client));
}

// A diagnosis as the application would attach it.
QCoro::Task<QString> diagnosisOfThisMachine()
{
    // Ends with a newline. The attached-diagnosis test expects that newline to be dropped under
    // the message.
    co_return QStringLiteral("Quiverly 1.0\nClipboard: warning: no desktop clipboard\n");
}

} // namespace

class TestHelpSupport : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::BackofficeFixture> m_fixture;
    std::unique_ptr<MainWindow> m_window;

    // Looks up by object name anywhere in the window. On a miss it warns with the name before
    // returning null, so the failure names the widget the caller then dereferences.
    template <class T>
    T* find(const QString& name) const
    {
        T* widget = m_window->findChild<T*>(name);
        if (!widget) {
            qWarning("no widget named %s", qPrintable(name));
        }
        return widget;
    }

    // The account index chooses the sandbox user. Account 0 is used as the administrator and
    // account 1 as a plain user; account 3 has no tickets, and account 1 has no resolved ones.
    void signIn(int account) { m_fixture->signIn(account); }

    // Returns the page with its own type, so callers can keep using it after the navigator takes
    // it.
    template <class Page>
    Page* push(Page* page)
    {
        m_window->navigator()->push(page);
        return page;
    }

    // The spy is made after the push. This relies on loadFinished coming later from the event
    // loop. A timeout only warns, and the caller's checks fail.
    TicketsPage* openTickets()
    {
        auto* page = push(new TicketsPage(m_fixture->client));
        QSignalSpy loaded(page, &TicketsPage::loadFinished);
        if (!loaded.wait()) {
            qWarning("the tickets did not load");
        }
        return page;
    }

    TicketDetailPage* openTicket(const QString& id)
    {
        auto* page = push(new TicketDetailPage(m_fixture->client, id));
        QSignalSpy loaded(page, &TicketDetailPage::loadFinished);
        if (!loaded.wait()) {
            qWarning("the ticket did not load");
        }
        return page;
    }

    // The id of the signed-in user's ticket with `status`.
    QString ticketWithStatus(const QString& status)
    {
        // Runs the client request to completion before returning. It gives an empty id when the
        // user has no ticket with that status.
        const QList<SupportTicket> tickets = test::runTask(m_fixture->client->getTickets(status));
        return tickets.isEmpty() ? QString() : tickets.at(0).id;
    }

    // Takes the first QStackedWidget under the page. Its current child's object name (loading,
    // list, error, empty or content) tells which state is shown.
    static QWidget* currentState(QWidget* page) { return page->findChild<QStackedWidget*>()->currentWidget(); }

    // The create-ticket or feedback dialog over `context`, opened.
    OverlayDialog* openDialog(const QString& kind, QWidget* context)
    {
        // Any kind other than "ticket" opens the feedback dialog.
        OverlayDialog* dialog = nullptr;
        if (kind == u"ticket") {
            dialog = new CreateTicketDialog(context, m_fixture->client);
        } else {
            dialog = new FeedbackDialog(context, m_fixture->client);
        }
        dialog->open();
        return dialog;
    }

    // Typing something makes the dialog non-empty, so dismissing it has to ask first. For
    // feedback, choosing four stars is part of that input.
    void fillIn(const QString& kind)
    {
        if (kind == u"ticket") {
            find<QLineEdit>(u"createTicketSubject"_s)->setText(u"Export fails"_s);
            find<QPlainTextEdit>(u"createTicketMessage"_s)->setPlainText(u"Exporting to CSV stops halfway."_s);
        } else {
            find<QPushButton>(u"feedbackStar4"_s)->click();
            find<QPlainTextEdit>(u"feedbackComment"_s)->setPlainText(u"Love it"_s);
        }
    }

    void submitDialog(const QString& kind)
    {
        find<QPushButton>(kind == u"ticket" ? u"createTicketSubmitButton"_s : u"feedbackSendButton"_s)->click();
    }

    static QString pathOf(const QString& kind) { return kind == u"ticket" ? kTicketsPath : kFeedbackPath; }

    // A click on the dimmed background, or Escape.
    void askToDismiss(OverlayDialog* dialog, bool escape)
    {
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Clicks a point near the corner of the overlay layer, away from the dialog, which
            // counts as a click on the dimmed background.
            QTest::mouseClick(OverlayLayer::of(m_window.get()), Qt::LeftButton, {}, QPoint(2, 2));
        }
    }

    QString noticeText() const
    {
        // Returns an empty string when no notice is shown.
        Notice* notice = Notice::current(m_window.get());
        return notice ? notice->text() : QString();
    }

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_fixture = std::make_unique<test::BackofficeFixture>();
        m_window = std::make_unique<MainWindow>();
        m_window->resize(MainWindow::kDefaultSize);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // A plain widget under the "/login" route becomes the first screen, so the pages the tests
        // push sit above it.
        m_window->navigator()->push(new QWidget, u"/login"_s);
    }
    void cleanup()
    {
        // The window goes first, so its pages, which share the fixture's client, are gone before
        // the fixture is.
        m_window.reset();
        m_fixture.reset();
        test::resetServices();
    }

    // --- tickets list ---------------------------------------------------------------------------

    void listLoadsFiltersAndRecovers()
    {
        signIn(0);
        auto* page = push(new TicketsPage(m_fixture->client));
        // Right after the push, before any answer, the page shows its loading state.
        QCOMPARE(currentState(page)->objectName(), u"ticketsLoading"_s);
        QSignalSpy loaded(page, &TicketsPage::loadFinished);
        QVERIFY(loaded.wait());
        QCOMPARE(currentState(page)->objectName(), u"ticketsList"_s);
        const QList<TicketCard*> cards = page->findChildren<TicketCard*>();
        // One card per loaded ticket; account 0 is expected to have at least five.
        QCOMPARE(cards.size(), page->tickets().size());
        QVERIFY(cards.size() >= 5);
        // An unfiltered load asks for page 1 with 20 per page and no status.
        QCOMPARE(m_fixture->backoffice->lastQuery(kTicketsPath), u"page=1&limit=20"_s);
        // Only the ticket that waits for the user asks for a reply.
        for (TicketCard* card : cards) {
            QCOMPARE(card->findChild<QLabel*>(u"ticketCardReplyNeeded"_s) != nullptr,
                card->ticket().status == TicketStatus::waitingCustomer);
        }

        find<QPushButton>(u"filterChip_in_progress"_s)->click();
        QVERIFY(page->isLoading());
        QVERIFY(loaded.wait());
        QCOMPARE(page->filter().value_or(QString()), u"in_progress"_s);
        // A filter adds the status in front of the paging parameters.
        QCOMPARE(m_fixture->backoffice->lastQuery(kTicketsPath), u"status=in_progress&page=1&limit=20"_s);
        QCOMPARE(page->findChildren<TicketCard*>().size(), 1);
        QCOMPARE(page->findChild<TicketCard*>()->findChild<QLabel*>(u"ticketCardStatus"_s)->text(), u"In Progress"_s);
        QVERIFY(find<QPushButton>(u"filterChip_in_progress"_s)->isChecked());
        QVERIFY(!find<QPushButton>(u"filterChip_all"_s)->isChecked());

        // Choosing the chosen chip again shows every ticket.
        find<QPushButton>(u"filterChip_in_progress"_s)->click();
        QVERIFY(loaded.wait());
        QVERIFY(!page->filter());
        QVERIFY(find<QPushButton>(u"filterChip_all"_s)->isChecked());

        // The fault covers one request, so the retry from the error button below loads normally.
        m_fixture->backoffice->injectFault(kTicketsPath, 1, fault(500));
        find<QPushButton>(u"ticketsRefreshButton"_s)->click();
        QVERIFY(loaded.wait());
        QVERIFY(page->error());
        QCOMPARE(currentState(page)->objectName(), u"ticketsError"_s);
        QCOMPARE(find<QLabel>(u"ticketsErrorTitle"_s)->text(), u"Failed to load tickets"_s);
        find<QPushButton>(u"ticketsErrorButton"_s)->click();
        QVERIFY(loaded.wait());
        QCOMPARE(currentState(page)->objectName(), u"ticketsList"_s);
    }

    void unreadableListIsAnError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Each answer has status 200 but a body the page cannot read: a bad date, an entry that is
        // not an object, or tickets given as an object instead of a list.
        QTest::newRow("a date that is none") << QByteArray(R"({"tickets": [{"id": "1", "createdAt": "not a date"}]})");
        QTest::newRow("an entry that is no ticket") << QByteArray(R"({"tickets": [{"id": "1"}, "2"]})");
        QTest::newRow("no list") << QByteArray(R"({"tickets": {"id": "1"}})");
    }

    void unreadableListIsAnError()
    {
        QFETCH(QByteArray, answer);
        signIn(0);
        m_fixture->backoffice->injectFault(kTicketsPath, 1, fault(200, answer));
        TicketsPage* page = openTickets();
        QCOMPARE(currentState(page)->objectName(), u"ticketsError"_s);
        // No partly read list is kept.
        QVERIFY(page->tickets().isEmpty());
    }

    void emptyStates_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("no tickets at all")
            << 3 << QString() << u"No support tickets yet"_s << u"Create a ticket when you need help"_s;
        QTest::newRow("none with the filter") << 1 << u"filterChip_resolved"_s << u"No tickets match this filter"_s
                                              << u"Choose another status, or All to see every ticket"_s;
    }

    void emptyStates()
    {
        QFETCH(int, account);
        QFETCH(QString, chip);
        signIn(account);
        TicketsPage* page = openTickets();
        // An empty chip means the unfiltered list is checked as is.
        if (!chip.isEmpty()) {
            QSignalSpy loaded(page, &TicketsPage::loadFinished);
            find<QPushButton>(chip)->click();
            QVERIFY(loaded.wait());
        }
        QCOMPARE(currentState(page)->objectName(), u"ticketsEmpty"_s);
        QTEST(find<QLabel>(u"ticketsEmptyTitle"_s)->text(), "title");
        QTEST(find<QLabel>(u"ticketsEmptyDescription"_s)->text(), "description");
    }

    // --- ticket conversation ----------------------------------------------------------------------

    void replySending()
    {
        signIn(0);
        const QString id = ticketWithStatus(u"open"_s);
        TicketDetailPage* page = openTicket(id);
        // The top bar title is "Ticket #" followed by the loaded ticket's number.
        QCOMPARE(find<PageTopBar>(u"pageTopBar"_s)->title(), u"Ticket #"_s + page->ticket()->ticketNumber);
        auto* field = find<QPlainTextEdit>(u"ticketReplyField"_s);
        QSignalSpy replied(page, &TicketDetailPage::replyFinished);

        // Blank text sends nothing.
        field->setPlainText(u"   \n  "_s);
        find<QPushButton>(u"ticketSendButton"_s)->click();
        QVERIFY(!page->isSending());
        // A reply that is whitespace only makes no request at all.
        QCOMPARE(m_fixture->backoffice->requestCount(replyPath(id)), 0);

        // Enter pressed twice while the first reply is on its way sends one reply, trimmed.
        m_fixture->backoffice->injectFault(replyPath(id), 1, fault(0, {}, 300));
        field->setPlainText(u"  Thanks, that worked!  "_s);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(page->isSending());
        QVERIFY(!find<QPushButton>(u"ticketSendButton"_s)->isEnabled());
        QCOMPARE(find<QPushButton>(u"ticketSendButton"_s)->text(), u"Sending..."_s);
        // This Return arrives while sending and must not send a second reply.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(replied.wait());
        QCOMPARE(replied.takeFirst().at(0).toBool(), true);
        QCOMPARE(m_fixture->backoffice->requestCount(replyPath(id)), 1);
        // The text is sent trimmed, as {"message":...}, and the trimmed text is appended to the
        // ticket's messages.
        QCOMPARE(m_fixture->backoffice->lastBody(replyPath(id)), QByteArray(R"({"message":"Thanks, that worked!"})"));
        QCOMPARE(page->ticket()->messages.last().content, u"Thanks, that worked!"_s);
        // On success the field is emptied and the send button is enabled again.
        QCOMPARE(field->toPlainText(), QString());
        QCOMPARE(noticeText(), u"Reply sent successfully"_s);
        QCOMPARE(Notice::current(m_window.get())->background(), OutcomeColors::success);
        QVERIFY(find<QPushButton>(u"ticketSendButton"_s)->isEnabled());

        // A failed reply keeps the text.
        m_fixture->backoffice->injectFault(replyPath(id), 1, fault(500));
        field->setPlainText(u"Second message"_s);
        find<QPushButton>(u"ticketSendButton"_s)->click();
        QVERIFY(replied.wait());
        QCOMPARE(replied.takeFirst().at(0).toBool(), false);
        // After the 500 the typed text stays in the field, so the user can send it again.
        QCOMPARE(field->toPlainText(), u"Second message"_s);
        QCOMPARE(noticeText(), u"Failed to send reply"_s);
        QCOMPARE(Notice::current(m_window.get())->background(), OutcomeColors::error);
        QVERIFY(!page->isSending());
    }

    void closedTicketShowsTheBanner_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("canReply");
        // Only a closed ticket hides the reply box and shows the banner; resolved tickets and
        // tickets awaiting the customer still take replies.
        QTest::newRow("closed") << u"closed"_s << false;
        QTest::newRow("resolved") << u"resolved"_s << true;
        QTest::newRow("awaiting reply") << u"waiting_customer"_s << true;
    }

    void closedTicketShowsTheBanner()
    {
        QFETCH(QString, status);
        QFETCH(bool, canReply);
        signIn(0);
        openTicket(ticketWithStatus(status));
        QCOMPARE(find<QWidget>(u"ticketReplyBox"_s)->isVisible(), canReply);
        QCOMPARE(find<QWidget>(u"ticketClosedBanner"_s)->isVisible(), !canReply);
        if (!canReply) {
            QCOMPARE(
                find<QLabel>(u"ticketClosedText"_s)->text(), u"This ticket is closed and cannot receive replies"_s);
        }
    }

    void conversationSidesAndStaffReplies()
    {
        signIn(0);
        const QString id = ticketWithStatus(u"open"_s);
        // The sandbox's switch, as a demo would use it.
        QNetworkRequest request(QUrl(m_fixture->server.baseUrl() + u"/sandbox/tickets/"_s + id));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply* reply = m_fixture->nam->post(
            request, QByteArrayLiteral(R"({"status": "waiting_customer", "reply": "<b>Which</b> shop was it?"})"));
        QSignalSpy switched(reply, &QNetworkReply::finished);
        QVERIFY(switched.wait());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // The reply object is owned by the caller and is deleted once the event loop runs.
        reply->deleteLater();
        TicketDetailPage* page = openTicket(id);
        QCOMPARE(find<QLabel>(u"ticketStatusBadge"_s)->text(), u"Awaiting Reply"_s);
        const QList<QFrame*> bubbles = page->findChildren<QFrame*>(u"messageBubble"_s);
        // Two bubbles are expected: the user's opening message, then the support reply.
        QCOMPARE(bubbles.size(), 2);
        QCOMPARE(bubbles.at(0)->property("fromSupport").toBool(), false);
        QCOMPARE(bubbles.at(1)->property("fromSupport").toBool(), true);
        // A server's text is shown as written, never read as markup.
        const auto* content = bubbles.at(1)->findChild<QLabel*>(u"messageContent"_s);
        QCOMPARE(content->text(), u"<b>Which</b> shop was it?"_s);
        // Plain text format shows the tags literally, so "<b>" appears as written instead of
        // becoming bold.
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(bubbles.at(1)->findChild<QLabel*>(u"messageSender"_s)->textFormat(), Qt::PlainText);
        QVERIFY(bubbles.at(1)->findChild<QLabel*>(u"messageSupportTag"_s));
        // Either prefix is accepted, so a run that crosses midnight still passes.
        QVERIFY(bubbles.at(0)->findChild<QLabel*>(u"messageDate"_s)->text().startsWith(u"Today at "_s)
            || bubbles.at(0)->findChild<QLabel*>(u"messageDate"_s)->text().startsWith(u"Yesterday at "_s));
        // A bubble's width is capped at a fixed fraction of the window width.
        QVERIFY(bubbles.at(1)->maximumWidth() <= int(m_window->width() * TicketDetailPage::kBubbleWidthFraction));
    }

    void detailErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // Status 200 without a ticket reads as not found; a server error or an unreadable date
        // reads as a load failure.
        QTest::newRow("no ticket in the answer") << 200 << QByteArray("{}") << u"Ticket not found"_s;
        QTest::newRow("server error") << 500 << QByteArray() << u"Failed to load ticket"_s;
        QTest::newRow("unreadable date") << 200 << QByteArray(R"({"ticket": {"createdAt": "soon"}})")
                                         << u"Failed to load ticket"_s;
    }

    void detailErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        signIn(0);
        const QString id = ticketWithStatus(u"open"_s);
        // The fault is on the detail path and covers one request, so the retry button below loads
        // the ticket.
        m_fixture->backoffice->injectFault(kTicketsPath + u'/' + id, 1, fault(status, body));
        TicketDetailPage* page = openTicket(id);
        QCOMPARE(currentState(page)->objectName(), u"ticketDetailError"_s);
        QTEST(find<QLabel>(u"ticketDetailErrorTitle"_s)->text(), "text");
        // With no ticket loaded, the top bar falls back to a generic title.
        QCOMPARE(find<PageTopBar>(u"pageTopBar"_s)->title(), u"Ticket Details"_s);
        QSignalSpy loaded(page, &TicketDetailPage::loadFinished);
        find<QPushButton>(u"ticketDetailErrorButton"_s)->click();
        QVERIFY(loaded.wait());
        QCOMPARE(currentState(page)->objectName(), u"ticketDetailContent"_s);
    }

    // --- creation ---------------------------------------------------------------------------------

    void creationValidation_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("subjectError");
        QTest::addColumn<QString>("messageError");
        const QString okMessage = u"The second image never shows in the shop."_s;
        // Both fields are trimmed before they are checked. "  abcd   " is 4 characters, under the
        // 5-character minimum. The padded message is 19 characters, under 20. 101 characters
        // exceed the 100-character limit. Exactly 5 and 20 pass. An empty expected string means no
        // error.
        QTest::newRow("both empty") << QString() << QString() << u"Please enter a subject"_s
                                    << u"Please enter a message"_s;
        QTest::newRow("blank") << u"    "_s << u" \n "_s << u"Please enter a subject"_s << u"Please enter a message"_s;
        QTest::newRow("four letters padded")
            << u"  abcd   "_s << okMessage << u"Subject must be at least 5 characters"_s << QString();
        QTest::newRow("19 characters padded") << u"Images"_s << u"   1234567890123456789   "_s << QString()
                                              << u"Message must be at least 20 characters"_s;
        QTest::newRow("too long") << QString(101, u'x') << okMessage << u"Subject must be 100 characters or less"_s
                                  << QString();
        QTest::newRow("shortest valid") << u"abcde"_s << u"12345678901234567890"_s << QString() << QString();
    }

    void creationValidation()
    {
        QFETCH(QString, subject);
        QFETCH(QString, message);
        QTEST(CreateTicketDialog::validateSubject(subject), "subjectError");
        QTEST(CreateTicketDialog::validateMessage(message), "messageError");
    }

    void invalidFormSendsNothing()
    {
        signIn(0);
        auto* dialog = new CreateTicketDialog(m_window->navigator(), m_fixture->client);
        dialog->open();
        find<QLineEdit>(u"createTicketSubject"_s)->setText(u"abc"_s);
        // The counter counts the typed characters against the 100-character limit: "abc" shows
        // 3/100.
        QCOMPARE(find<QLabel>(u"createTicketSubjectCounter"_s)->text(), u"3/100"_s);
        find<QPushButton>(u"createTicketSubmitButton"_s)->click();
        QVERIFY(find<QLabel>(u"createTicketSubjectError"_s)->isVisible());
        QVERIFY(find<QLabel>(u"createTicketMessageError"_s)->isVisible());
        QVERIFY(!dialog->isSubmitting());
        // Invalid input shows both errors and makes no request.
        QCOMPARE(m_fixture->backoffice->requestCount(kTicketsPath), 0);
        find<QPushButton>(u"createTicketCancelButton"_s)->click();
    }

    // Off by default (the round trip below sends the message alone); ticked, the diagnosis goes
    // under the message.
    void diagnosisIsAttachedWhenTicked()
    {
        signIn(0);
        // The third argument supplies the diagnosis text attached when the box is ticked.
        auto* dialog = new CreateTicketDialog(m_window->navigator(), m_fixture->client, &diagnosisOfThisMachine);
        dialog->open();
        auto* attach = find<QCheckBox>(u"createTicketAttachDiagnosis"_s);
        QVERIFY(!attach->isChecked());
        QCOMPARE(attach->text(), u"Attach this computer's diagnosis"_s);
        attach->setChecked(true);
        find<QLineEdit>(u"createTicketSubject"_s)->setText(u"Nothing is watched"_s);
        find<QPlainTextEdit>(u"createTicketMessage"_s)->setPlainText(u"Copied links never show up in the board."_s);
        QSignalSpy finished(dialog, &CreateTicketDialog::submitFinished);
        find<QPushButton>(u"createTicketSubmitButton"_s)->click();
        QVERIFY(finished.wait());
        QVERIFY(finished.first().first().toBool());
        const QJsonObject body = QJsonDocument::fromJson(m_fixture->backoffice->lastBody(kTicketsPath)).object();
        // The diagnosis goes after a blank line and a separator line under the trimmed message,
        // with its trailing newline removed.
        QCOMPARE(body.value(u"message").toString(),
            u"Copied links never show up in the board.\n\n--- quiverly --diagnose ---\n"
            u"Quiverly 1.0\nClipboard: warning: no desktop clipboard"_s);
    }

    void failedCreationKeepsTheForm()
    {
        signIn(0);
        auto outcome = std::make_shared<std::optional<std::optional<bool>>>();
        // The coroutine awaits the dialog. keep() holds it so it can finish and write the outcome
        // after Cancel.
        keep(openCreateDialog(m_window->navigator(), m_fixture->client, outcome));
        // show() creates the dialog, so the test finds it by object name.
        auto* dialog = find<CreateTicketDialog>(u"createTicketDialog"_s);
        m_fixture->backoffice->injectFault(kTicketsPath, 1, fault(503));
        find<QLineEdit>(u"createTicketSubject"_s)->setText(u"Export fails"_s);
        find<QPlainTextEdit>(u"createTicketMessage"_s)->setPlainText(u"Exporting to CSV stops halfway through."_s);
        QSignalSpy finished(dialog, &CreateTicketDialog::submitFinished);
        find<QPushButton>(u"createTicketSubmitButton"_s)->click();
        QVERIFY(dialog->isSubmitting());
        // While the request runs, the dialog reports submitting and Cancel is disabled.
        QVERIFY(!find<QPushButton>(u"createTicketCancelButton"_s)->isEnabled());
        QVERIFY(finished.wait());
        QVERIFY(find<QFrame>(u"createTicketErrorBox"_s)->isVisible());
        QCOMPARE(find<QLabel>(u"createTicketErrorText"_s)->text(), u"Failed to create ticket. Please try again."_s);
        QCOMPARE(find<QLineEdit>(u"createTicketSubject"_s)->text(), u"Export fails"_s);
        QVERIFY(find<QPushButton>(u"createTicketSubmitButton"_s)->isEnabled());
        find<QPushButton>(u"createTicketCancelButton"_s)->click();
        QTRY_VERIFY(outcome->has_value());
        // Cancel after a failure makes show() return false, not an empty inner optional.
        QVERIFY(**outcome == std::optional<bool>(false));
    }

    // Creates a ticket from the list, finds it there, opens it and replies.
    void ticketRoundTrip()
    {
        signIn(0);
        TicketsPage* list = openTickets();
        const qsizetype before = list->tickets().size();
        find<QPushButton>(u"newTicketButton"_s)->click();
        auto* dialog = find<CreateTicketDialog>(u"createTicketDialog"_s);
        QVERIFY(dialog);
        auto* category = find<QComboBox>(u"createTicketCategory"_s);
        // The category is chosen by its item data, "billing", and shown as "Billing".
        category->setCurrentIndex(category->findData(u"billing"_s));
        QCOMPARE(category->currentText(), u"Billing"_s);
        find<QLineEdit>(u"createTicketSubject"_s)->setText(u"  Seats on the invoice  "_s);
        find<QPlainTextEdit>(u"createTicketMessage"_s)->setPlainText(u"  The invoice counts a seat we removed.  "_s);
        // The list reloads after a ticket is created, so its loadFinished marks the end of the
        // creation.
        QSignalSpy loaded(list, &TicketsPage::loadFinished);
        find<QPushButton>(u"createTicketSubmitButton"_s)->click();
        QVERIFY(loaded.wait());
        // The subject and message are sent trimmed, with priority "medium" and source "desktop"
        // added, in this key order.
        QCOMPARE(m_fixture->backoffice->lastBody(kTicketsPath),
            QByteArray(R"({"category":"billing","priority":"medium","subject":"Seats on the invoice",)"
                       R"("message":"The invoice counts a seat we removed.","source":"desktop"})"));
        QCOMPARE(noticeText(), u"Support ticket created successfully"_s);
        QCOMPARE(list->tickets().size(), before + 1);
        // The new ticket is expected first in the reloaded list.
        const SupportTicket created = list->tickets().first();
        QCOMPARE(created.subject, u"Seats on the invoice"_s);

        TicketCard* card = nullptr;
        for (TicketCard* candidate : list->findChildren<TicketCard*>()) {
            if (candidate->ticket().id == created.id) {
                card = candidate;
            }
        }
        QVERIFY(card);
        // A ticket made moments ago shows a relative age of zero minutes.
        QCOMPARE(card->findChild<QLabel*>(u"ticketCardDate"_s)->text(), u"0m ago"_s);
        QTest::mouseClick(card, Qt::LeftButton);
        // Clicking the card pushes the detail page, which then loads on its own.
        auto* detail = qobject_cast<TicketDetailPage*>(m_window->navigator()->currentScreen());
        QVERIFY(detail);
        QSignalSpy detailLoaded(detail, &TicketDetailPage::loadFinished);
        QVERIFY(detailLoaded.wait());
        QCOMPARE(find<QLabel>(u"ticketSubject"_s)->text(), u"Seats on the invoice"_s);
        QCOMPARE(find<QLabel>(u"ticketCategory"_s)->text(), u"Billing"_s);
        QSignalSpy replied(detail, &TicketDetailPage::replyFinished);
        find<QPlainTextEdit>(u"ticketReplyField"_s)->setPlainText(u"It is invoice 2025-117."_s);
        find<QPushButton>(u"ticketSendButton"_s)->click();
        QVERIFY(replied.wait());
        const QList<QLabel*> contents = detail->findChildren<QLabel*>(u"messageContent"_s);
        // The ticket's own message plus the reply just sent.
        QCOMPARE(contents.size(), 2);
        QCOMPARE(contents.last()->text(), u"It is invoice 2025-117."_s);

        // Back on the list, which reloads.
        detail->findChild<QPushButton*>(u"pageBackButton"_s)->click();
        // Going back returns to the same list page, which reloads.
        QVERIFY(loaded.wait());
        QCOMPARE(m_window->navigator()->currentScreen(), list);
    }

    // --- help page --------------------------------------------------------------------------------

    void helpPageForTheRole_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("supportTitle");
        QTest::newRow("administrator") << true << u"Still need help?"_s;
        QTest::newRow("user") << false << u"Need more help?"_s;
    }

    void helpPageForTheRole()
    {
        QFETCH(bool, admin);
        // The configured portal address is expected inside an FAQ answer, in parentheses.
        AppConfig::setAdminPortalUrl(u"https://office.example.test"_s);
        signIn(admin ? 0 : 1);
        auto* page = push(new HelpPage(admin, m_fixture->client));
        QCOMPARE(find<PageTopBar>(u"pageTopBar"_s)->title(), u"Help & Support"_s);
        // Only the administrator page has the my-tickets and create-ticket buttons.
        QCOMPARE(page->findChild<QPushButton*>(u"myTicketsButton"_s) != nullptr, admin);
        QCOMPARE(page->findChild<QPushButton*>(u"helpCreateTicketButton"_s) != nullptr, admin);
        QTEST(find<QLabel>(u"helpSupportTitle"_s)->text(), "supportTitle");

        // All five FAQ sections start collapsed.
        QCOMPARE(page->faqSections().size(), 5);
        for (FaqSection* section : page->faqSections()) {
            QVERIFY(!section->isExpanded());
        }
        FaqSection* first = page->faqSections().first();
        first->findChild<QPushButton*>(u"faqSectionHeader"_s)->click();
        QVERIFY(first->isExpanded());
        // The third item of the first section, opened to check that its answer names the
        // configured address.
        FaqItemView* invite = first->items().at(2);
        QVERIFY(!invite->isExpanded());
        invite->findChild<QPushButton*>(u"faqQuestion"_s)->click();
        auto* answer = invite->findChild<QLabel*>(u"faqAnswer"_s);
        QVERIFY(answer->isVisible());
        QVERIFY(answer->text().contains(u"(https://office.example.test)"_s));

        if (admin) {
            find<QPushButton>(u"myTicketsButton"_s)->click();
            QVERIFY(qobject_cast<TicketsPage*>(m_window->navigator()->currentScreen()));
        }
    }

    void productPageOpensHelpForTheRole_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("admin");
        QTest::newRow("administrator") << 0 << true;
        QTest::newRow("user") << 1 << false;
    }

    void productPageOpensHelpForTheRole()
    {
        QFETCH(int, account);
        // The rig builds its own window, so the test's window is destroyed first.
        m_window.reset();
        test::PageRig rig(std::nullopt, account);
        // The header's buttons are used only after the user's role has loaded.
        QTRY_VERIFY(rig.viewModel().userRole().has_value());
        auto* help = rig.page->header()->findChild<QToolButton*>(u"helpButton"_s);
        QCOMPARE(help->toolTip(), u"Help & Support"_s);
        QCOMPARE(rig.page->header()->findChild<QToolButton*>(u"feedbackButton"_s)->toolTip(), u"Send feedback"_s);
        help->click();
        auto* page = qobject_cast<HelpPage*>(rig.window.navigator()->currentScreen());
        QVERIFY(page);
        // The help page's admin flag follows the signed-in account's role.
        QTEST(page->isAdmin(), "admin");
        rig.page->header()->findChild<QToolButton*>(u"feedbackButton"_s)->click();
        QVERIFY(rig.window.findChild<FeedbackDialog*>());
    }

    // --- feedback ---------------------------------------------------------------------------------

    void feedbackBody_data()
    {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QByteArray>("body");
        // The comment is sent trimmed; a blank comment leaves out "message"; with several taps,
        // the last one sets the rating.
        QTest::newRow("rating and comment")
            << QList<int>{3} << u"  Fast and clear  "_s
            << QByteArray(R"({"rating":3,"message":"Fast and clear","source":"desktop"})");
        QTest::newRow("blank comment sends none")
            << QList<int>{5} << u"   "_s << QByteArray(R"({"rating":5,"source":"desktop"})");
        QTest::newRow("last tap wins") << QList<int>{3, 1} << QString()
                                       << QByteArray(R"({"rating":1,"source":"desktop"})");
    }

    void feedbackBody()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QString, comment);
        signIn(0);
        auto* dialog = new FeedbackDialog(m_window->navigator(), m_fixture->client);
        dialog->open();
        // Send stays disabled until a rating is chosen.
        QVERIFY(!find<QPushButton>(u"feedbackSendButton"_s)->isEnabled());
        for (int star : taps) {
            find<QPushButton>(u"feedbackStar%1"_s.arg(star))->click();
        }
        QCOMPARE(dialog->rating(), taps.last());
        for (int n = 1; n <= FeedbackDialog::kStarCount; ++n) {
            // Every star up to the chosen rating is marked filled, and the rest are not.
            QCOMPARE(find<QPushButton>(u"feedbackStar%1"_s.arg(n))->property("filled").toBool(), n <= taps.last());
        }
        find<QPlainTextEdit>(u"feedbackComment"_s)->setPlainText(comment);
        // The QPointer turns null when the dialog deletes itself after a successful send.
        QPointer<FeedbackDialog> alive(dialog);
        find<QPushButton>(u"feedbackSendButton"_s)->click();
        QTRY_VERIFY(!alive);
        QTEST(m_fixture->backoffice->lastBody(kFeedbackPath), "body");
        QCOMPARE(noticeText(), u"Thank you for your feedback!"_s);
    }

    void feedbackFailureKeepsTheInput()
    {
        signIn(0);
        auto* dialog = new FeedbackDialog(m_window->navigator(), m_fixture->client);
        dialog->open();
        // Submitting without a rating sets an error and makes no request.
        dialog->submit();
        QCOMPARE(dialog->error().value_or(QString()), u"Please select a rating"_s);
        find<QPushButton>(u"feedbackStar4"_s)->click();
        // Choosing a star clears the error and hides its label.
        QVERIFY(!dialog->error());
        QVERIFY(!find<QLabel>(u"feedbackError"_s)->isVisible());
        find<QPlainTextEdit>(u"feedbackComment"_s)->setPlainText(u"Love it"_s);
        m_fixture->backoffice->injectFault(kFeedbackPath, 1, fault(500));
        QSignalSpy finished(dialog, &FeedbackDialog::submitFinished);
        find<QPushButton>(u"feedbackSendButton"_s)->click();
        QVERIFY(dialog->isSubmitting());
        QVERIFY(!find<QPushButton>(u"feedbackCancelButton"_s)->isEnabled());
        QVERIFY(finished.wait());
        QCOMPARE(find<QLabel>(u"feedbackError"_s)->text(), u"Failed to submit feedback. Please try again."_s);
        QVERIFY(find<QLabel>(u"feedbackError"_s)->isVisible());
        QCOMPARE(dialog->rating(), 4);
        QCOMPARE(find<QPlainTextEdit>(u"feedbackComment"_s)->toPlainText(), u"Love it"_s);
        QVERIFY(find<QPushButton>(u"feedbackSendButton"_s)->isEnabled());
        // The failed send leaves the rating and comment in place, and the sandbox stores no
        // feedback.
        QVERIFY(m_fixture->backoffice->storedFeedback().isEmpty());
    }

    // A click outside or Escape: an empty dialog closes at once; typed text is kept unless the
    // user confirms; while sending nothing closes it, and the outcome is confirmed.
    void dismissingAsksBeforeDiscarding_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("confirmation");
        QTest::newRow("ticket, Escape") << u"ticket"_s << true << u"Support ticket created successfully"_s;
        QTest::newRow("ticket, background") << u"ticket"_s << false << u"Support ticket created successfully"_s;
        QTest::newRow("feedback, Escape") << u"feedback"_s << true << u"Thank you for your feedback!"_s;
        QTest::newRow("feedback, background") << u"feedback"_s << false << u"Thank you for your feedback!"_s;
    }

    void dismissingAsksBeforeDiscarding()
    {
        QFETCH(QString, kind);
        QFETCH(bool, escape);
        QFETCH(QString, confirmation);
        signIn(0);
        QPointer<OverlayDialog> dialog = openDialog(kind, m_window->navigator());
        askToDismiss(dialog, escape);
        // An untouched dialog closes without asking, and its QPointer turns null.
        QTRY_VERIFY(!dialog); // nothing typed: closed without asking

        dialog = openDialog(kind, m_window->navigator());
        fillIn(kind);
        askToDismiss(dialog, escape);
        QPointer<DiscardQuestionDialog> question = m_window->findChild<DiscardQuestionDialog*>();
        QVERIFY(question);
        // Escape on the question closes only the question, and the dialog keeps its text.
        QTest::keyClick(question, Qt::Key_Escape); // Escape on the question keeps the text
        QTRY_VERIFY(!question);
        QVERIFY(dialog && !dialog->isFinished());

        askToDismiss(dialog, escape);
        question = m_window->findChild<DiscardQuestionDialog*>();
        QVERIFY(question);
        find<QPushButton>(u"discardQuestionKeepButton"_s)->click();
        QTRY_VERIFY(!question);
        QVERIFY(dialog && !dialog->isFinished());

        // Sending: neither Escape nor a click outside closes it, and what was sent is confirmed.
        m_fixture->backoffice->injectFault(pathOf(kind), 1, fault(0, {}, 300));
        submitDialog(kind);
        askToDismiss(dialog, true);
        askToDismiss(dialog, false);
        QVERIFY(!m_window->findChild<DiscardQuestionDialog*>());
        QVERIFY(dialog && !dialog->isFinished());
        // The dialog closes by itself once the answer arrives, and the notice confirms it.
        QTRY_VERIFY(!dialog);
        QCOMPARE(noticeText(), confirmation);
        QCOMPARE(m_fixture->backoffice->requestCount(pathOf(kind)), 1);

        // Confirmed: the typed text goes.
        dialog = openDialog(kind, m_window->navigator());
        fillIn(kind);
        askToDismiss(dialog, escape);
        find<QPushButton>(u"discardQuestionDiscardButton"_s)->click();
        QTRY_VERIFY(!dialog);
        // Discarding closes the dialog without a second request.
        QCOMPARE(m_fixture->backoffice->requestCount(pathOf(kind)), 1);
    }

    // The page under a request is closed while it runs: the outcome still reaches the user, in the
    // window.
    void closedMidRequestStillTellsTheOutcome_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("ticket created") << u"ticket"_s << 0 << u"Support ticket created successfully"_s;
        QTest::newRow("ticket failed") << u"ticket"_s << 500 << u"Failed to create ticket. Please try again."_s;
        QTest::newRow("feedback sent") << u"feedback"_s << 0 << u"Thank you for your feedback!"_s;
        QTest::newRow("feedback failed") << u"feedback"_s << 500 << u"Failed to submit feedback. Please try again."_s;
        QTest::newRow("reply sent") << u"reply"_s << 0 << u"Reply sent successfully"_s;
        QTest::newRow("reply failed") << u"reply"_s << 500 << u"Failed to send reply"_s;
    }

    void closedMidRequestStillTellsTheOutcome()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, notice);
        signIn(0);
        QPointer<QWidget> page;
        QString path;
        if (kind == u"reply") {
            const QString id = ticketWithStatus(u"open"_s);
            page = openTicket(id);
            path = replyPath(id);
            find<QPlainTextEdit>(u"ticketReplyField"_s)->setPlainText(u"Any news?"_s);
        } else {
            // For a ticket or feedback, a plain widget is the page under the dialog.
            page = push(new QWidget);
            path = pathOf(kind);
            openDialog(kind, page);
            fillIn(kind);
        }
        // Status 0 holds a successful answer for 300 ms; 500 fails after the same delay.
        m_fixture->backoffice->injectFault(path, 1, fault(status, {}, 300));
        if (kind == u"reply") {
            find<QPushButton>(u"ticketSendButton"_s)->click();
        } else {
            submitDialog(kind);
        }
        // The page is popped only once the request has reached the sandbox, so the outcome arrives
        // after the page is gone.
        QTRY_COMPARE(m_fixture->backoffice->requestCount(path), 1);
        m_window->navigator()->pop();
        QTRY_VERIFY(!page);
        // The notice is looked up on the window, because the page that made the request no longer
        // exists.
        QTRY_COMPARE(noticeText(), notice);
    }

    void feedbackSpeaksTheInterfaceLanguage()
    {
        QTemporaryDir dir;
        // The settings file sits in a temporary directory, so choosing French changes no real
        // settings.
        QSettings settings(dir.filePath(u"l10n.ini"_s), QSettings::IniFormat);
        LocaleProvider locale(&settings);
        locale.setLocale(u"fr"_s);
        auto* dialog = new FeedbackDialog(m_window->navigator(), m_fixture->client);
        dialog->open();
        // The dialog's texts follow the chosen locale, its validation error included.
        QCOMPARE(find<QLabel>(u"feedbackTitle"_s)->text(), u"Envoyer un avis"_s);
        dialog->submit();
        QCOMPARE(find<QLabel>(u"feedbackError"_s)->text(), u"Veuillez choisir une note"_s);
        // Closes the dialog before the locale provider goes out of scope.
        dialog->dismiss();
    }
};

// The test entry point comes from the project's widgets test macro.
QUIVERLY_TEST_WIDGETS_MAIN(TestHelpSupport)
#include "tst_help_support.moc"
