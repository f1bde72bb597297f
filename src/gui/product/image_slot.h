#pragma once

#include "gui/product/field_editors.h"

#include <QPixmap>

class QLabel;
class QToolButton;

namespace quiverly
{

// The image field of the current product (`_displayImage`): the decoded image with a delete
// button, or a placeholder. A click fills it from the selected clipboard image. It has no
// read-only form: the optional section shows the same slot.
class ImageSlot final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageSlot)

public:
    // Thumbnail: 5.5 % of the window height by 3.5 % of its width; placeholder 3.1 % wide.
    static constexpr double kHeightFraction = 0.055;
    static constexpr double kThumbnailWidthFraction = 0.035;
    static constexpr double kPlaceholderWidthFraction = 0.031;

    ImageSlot(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Image; }
    void refresh(const FieldDefinition& definition, const QString& buffer, bool hasValue, bool mandatory,
        bool readOnly) override;
    void applyWindowSize(QSize windowSize) override;
    // Whether an image is shown (the value decoded).
    bool showsImage() const { return !m_image.isNull(); }

    // The image inside a Base64 value; null when the text is not Base64 or not an image.
    static QImage decodeBase64Image(const QString& base64);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void retranslate() override;

private:
    void fillFromClipboard();
    void updateBox();

    QLabel* m_label;
    QLabel* m_box;
    QToolButton* m_delete;
    QString m_value;
    bool m_decoded = false;
    QImage m_image;
    QSize m_windowSize;
};

} // namespace quiverly
