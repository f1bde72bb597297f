#pragma once

#include <QFrame>
#include <QList>
#include <QPair>

class QLabel;
class QPushButton;

namespace quiverly
{

class FaqItemView;

// One card of the help page: a header (icon in the primary colour and title) that opens and
// closes the section's questions. Starts closed. Object names: faqSection_<title key>,
// faqSectionHeader.
class FaqSection final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FaqSection)

public:
    // Question and answer keys of each item.
    using Items = QList<QPair<QString, QString>>;

    FaqSection(QString titleKey, const QString& icon, const Items& items, QWidget* parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    const QList<FaqItemView*>& items() const { return m_items; }
    void retranslate();

private:
    QString m_titleKey;
    QPushButton* m_header;
    QWidget* m_body;
    QList<FaqItemView*> m_items;
};

} // namespace quiverly
