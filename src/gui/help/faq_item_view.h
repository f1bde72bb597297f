#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quiverly
{

// One question of the help page: a line with the question that opens and closes its answer, shown
// indented below it. Starts closed. Object names: faqQuestion, faqAnswer.
class FaqItemView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FaqItemView)

public:
    FaqItemView(QString questionKey, QString answerKey, QWidget* parent = nullptr);

    const QString& questionKey() const { return m_questionKey; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    void retranslate();

private:
    QString m_questionKey;
    QString m_answerKey;
    QPushButton* m_question;
    QLabel* m_answer;
};

} // namespace quiverly
