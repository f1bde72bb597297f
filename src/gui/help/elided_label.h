#pragma once

#include <QLabel>

namespace quiverly
{

// A one-line label that cuts its text with an ellipsis when it is too narrow; text() stays whole.
class ElidedLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quiverly
