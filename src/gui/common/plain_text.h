#pragma once

#include <QLabel>
#include <QString>

namespace quiverly
{

// Text from pages, AI answers, servers and tickets is shown as it is: a label never reads it as
// markup (which could hide it or load local pictures), whatever it looks like.
inline QLabel* showsPlainText(QLabel* label)
{
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A button shows "&" as it is written rather than as a keyboard mnemonic ("Billing & Subscription").
inline QString literalButtonText(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace quiverly
